#!/usr/bin/env bash
# Builds the plug-in for both targets and puts "ORVA Filter.dll" and the LV2
# bundle "ORVA Filter.lv2" in dist/.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

tools/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows

mkdir -p dist
cp "build/windows/ORVA Filter.dll" "dist/ORVA Filter.dll"
rm -rf "dist/ORVA Filter.lv2"
cp -r "build/native/lv2-bundles/ORVA Filter.lv2" "dist/ORVA Filter.lv2"

# A demo rendered through the freshly built plug-in.
tools/orva_host/demo.sh build/native

echo
echo "Built: $ORVA_ROOT/dist/ORVA Filter.dll and $ORVA_ROOT/dist/ORVA Filter.lv2/"
echo "Demo:  $ORVA_ROOT/demo/sweep.wav (a knob sweep) and $ORVA_ROOT/demo/response.png"
