#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the plug-in for both targets and puts what ships in dist/: the
# VirtualDJ plug-in "ORVA Filter.dll", the LV2 bundle "ORVA Filter.lv2", and
# the VST3 and CLAP plug-ins for Linux (dist/linux/) and Windows
# (dist/windows/).
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

tools/install-deps.sh --build

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset web >/dev/null
cmake --build --preset web

mkdir -p dist
cp "build/windows/ORVA Filter.dll" "dist/ORVA Filter.dll"
rm -rf "dist/ORVA Filter.lv2"
cp -r "build/native/lv2-bundles/ORVA Filter.lv2" "dist/ORVA Filter.lv2"
for target in linux:native windows:windows; do
  folder=dist/${target%%:*} build=build/${target##*:}
  rm -rf "$folder"
  mkdir -p "$folder"
  cp -r "$build/vst3/ORVA Filter.vst3" "$folder/ORVA Filter.vst3"
  cp "$build/clap/ORVA Filter.clap" "$folder/ORVA Filter.clap"
done
rm -rf dist/web
cp -r build/web/site dist/web

# A demo rendered through the freshly built plug-in.
tools/orva_host/demo.sh build/native

echo
echo "Built: $ORVA_ROOT/dist/ORVA Filter.dll (VirtualDJ), $ORVA_ROOT/dist/ORVA Filter.lv2/ (LV2),"
echo "       $ORVA_ROOT/dist/linux/ and $ORVA_ROOT/dist/windows/ (ORVA Filter.vst3/ and ORVA Filter.clap),"
echo "       $ORVA_ROOT/dist/web/ (the page: tools/serve-web.sh serves it)"
echo "Demo:  $ORVA_ROOT/demo/sweep.wav (a knob sweep) and $ORVA_ROOT/demo/response.png"
