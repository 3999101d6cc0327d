#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every place that gives the version gives the project's: the top
# CMakeLists.txt's project() line, the LV2 bundle's TTL, orva-host --version,
# orva-skin-preview --version, the VST3 factory's class, the CLAP descriptor,
# the web module's orva_version(), and the version records of the Windows
# binaries that ship (the VirtualDJ DLL, the VST3 and the CLAP plug-in; the
# Windows build's resources tests read every field of them under Wine).
#
#   version_check.sh VERSION SOURCE_DIR ORVA_HOST SKIN_PREVIEW LV2_BUNDLE
#                    VST3_BUNDLE CLAP_FILE WEB_WASM [WINDOWS_BUILD_DIR]
#
# VERSION is the configured PROJECT_VERSION (MAJOR.MINOR.PATCH). The web
# module and the Windows binaries come from other builds; when one is not
# there its line says so and the rest still counts.
# module comes from another build; when it is not there that line says so
# and the rest still counts.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"

if [ $# -ne 8 ] && [ $# -ne 9 ]; then
  echo "usage: $0 VERSION SOURCE_DIR ORVA_HOST SKIN_PREVIEW LV2_BUNDLE VST3_BUNDLE CLAP_FILE WEB_WASM [WINDOWS_BUILD_DIR]" >&2
  exit 1
fi
version=$1 source=$2 host=$3 preview=$4 lv2=$5 vst3=$6 clap=$7 wasm=$8 windows=${9:-}
here=$(cd "$(dirname "$0")" && pwd)

if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]]; then
  fail "the configured version \"$version\" is not MAJOR.MINOR.PATCH"
  exit 1
fi
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]} patch=${BASH_REMATCH[3]}

# One place: its name, what it gave (empty when it gave nothing), what it
# should give.
agree() {
  if [ "$2" = "$3" ]; then
    ok "$(printf '%-28s %s' "$1" "$2")"
  else
    fail "$(printf '%-28s "%s", not "%s"' "$1" "$2" "$3")"
  fi
}

project=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt" | head -n 1)
agree "CMakeLists.txt project()" "$project" "$version"

ttl="$lv2/orva_filter.ttl"
ttl_minor=$(sed -n 's/^[[:space:]]*lv2:minorVersion \([0-9]*\) ;.*/\1/p' "$ttl" 2>/dev/null)
ttl_micro=$(sed -n 's/^[[:space:]]*lv2:microVersion \([0-9]*\) ;.*/\1/p' "$ttl" 2>/dev/null)
# The bundle's minor is twice (100 major + minor), the micro the patch
# (lv2/CMakeLists.txt).
agree "LV2 minor.micro" "$ttl_minor.$ttl_micro" "$(( 2 * (major * 100 + minor) )).$patch"
if (( ${ttl_minor:-1} % 2 != 0 )); then
  fail "LV2 minor version ${ttl_minor:-?} is odd: LV2 hosts take it for a development build"
fi

host_says=$("$host" --version 2>&1)
agree "orva-host --version" "$(sed -n 1p <<<"$host_says")" "orva-host $version"
# Its second line is what the plug-in it loads reports: the DJ host's
# record holds the major and minor version.
agree "orva-host --version plug-in" "$(sed -n '2s/ (.*//p' <<<"$host_says")" \
  "plug-in ORVA Filter $major.$minor"
agree "orva-skin-preview --version" "$("$preview" --version 2>&1)" "orva-skin-preview $version"

agree "VST3 class version" \
  "$(python3 "$here/version_query.py" vst3 "$vst3/Contents/x86_64-linux/ORVA Filter.so" 2>&1)" "$version"
agree "CLAP descriptor version" "$(python3 "$here/version_query.py" clap "$clap" 2>&1)" "$version"

if [ ! -f "$wasm" ]; then
  skip "web orva_version()" "no module at $wasm: the web build makes it"
elif ! command -v node >/dev/null; then
  skip "web orva_version()" "no node"
else
  web=$(node -e '
    const fs = require("fs");
    const { exports } = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(process.argv[1])), {});
    if (exports._initialize) exports._initialize();
    const bytes = new Uint8Array(exports.memory.buffer, exports.orva_version());
    process.stdout.write(Buffer.from(bytes.subarray(0, bytes.indexOf(0))).toString());
  ' "$wasm" 2>&1)
  agree "web orva_version()" "$web" "$version"
fi

while IFS='|' read -r what file; do
  if [ ! -f "$windows/$file" ]; then
    skip "$what" "no ${windows:-<no folder>}/$file: the windows build makes it"
  else
    agree "$what" "$(python3 "$here/version_query.py" pe "$windows/$file" 2>&1)" "$version"
  fi
done <<'EOF'
DLL version record|ORVA Filter.dll
VST3 Windows version record|vst3/ORVA Filter.vst3/Contents/x86_64-win/ORVA Filter.vst3
CLAP Windows version record|clap/ORVA Filter.clap
EOF

report_end
