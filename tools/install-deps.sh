#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building and testing need, if any is
# missing. Runs apt-get as root, or through sudo.
#
#   tools/install-deps.sh [--test]   everything: building, and the hosts and
#                                    programs the tests play the plug-ins in
#   tools/install-deps.sh --build    only what building the presets and the
#                                    release (tools/build.sh, tools/release.sh) needs
set -euo pipefail

mode=${1:---test}
case $mode in
  --build|--test) ;;
  *) echo "usage: $0 [--build|--test]" >&2; exit 2 ;;
esac

# Compilers (native, MinGW-w64, clang for WebAssembly), CMake, the libraries
# and headers the plug-ins (libX11's for the editors' window), the tools and
# the tests' own programs compile against, and what packs the release (NSIS,
# help2man, dpkg-dev, python3).
packages=(
  cmake ninja-build gcc g++ pkg-config binutils python3
  libgtest-dev libpugixml-dev libpng-dev libcairo2-dev fonts-dejavu-core fontconfig libx11-dev
  libsndfile1-dev libtag1-dev libbenchmark-dev
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  lv2-dev dpf-source
  clang-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 emscripten lld-14
  nsis help2man dpkg-dev zip
)
# The tests: analysers, Wine, the LV2, VST3 and CLAP hosts (Mixxx and jalv
# among them; they and the editors driven with xdotool, found with xwininfo
# and photographed with ImageMagick), JACK, a virtual display and a window
# manager (openbox, for the hosts whose windows need one) for the hosts and
# editors with windows, Chromium and Firefox ESR for the page (PulseAudio for
# a null sink Firefox plays to), lintian for the Debian package, the MP3
# encoders whose files orva-host reads (lame, ffmpeg, sox with its MP3
# format), and shellcheck and clang-format for the lint tests.
[ "$mode" = --build ] || packages+=(
  clang-tidy libclang-rt-14-dev valgrind python3-cairo python3-png gnuplot-nox
  wine wine64 locales-all
  sordi lilv-utils lv2proc lv2file gstreamer1.0-tools gstreamer1.0-plugins-bad ecasound ardour
  juce-modules-source qtractor jackd2 jack-capture xvfb xauth openbox mixxx xdotool imagemagick
  jalv x11-utils
  chromium firefox-esr pulseaudio curl lintian lame ffmpeg sox libsox-fmt-mp3 shellcheck clang-format-14
)
# The page's tests run in node (20, with npm): Debian's, where the machine
# has none of its own.
if [ "$mode" = --test ] && ! { command -v node && command -v npm; } >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
