#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, if any is
# missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build gcc g++ pkg-config libgtest-dev binutils clang-tidy clang-14 libclang-rt-14-dev valgrind
  libpugixml-dev libpng-dev libcairo2-dev fonts-dejavu-core python3-cairo python3-png fontconfig
  libsndfile1-dev libtag1-dev gnuplot-nox libbenchmark-dev
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 locales-all
  lv2-dev sordi lilv-utils lv2proc lv2file gstreamer1.0-tools gstreamer1.0-plugins-bad ecasound ardour python3
  dpf-source
  juce-modules-source qtractor jackd2 jack-capture xvfb xauth
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 emscripten lld-14
  chromium curl
)
# The page's tests run in node (20, with npm): Debian's, where the machine
# has none of its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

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
