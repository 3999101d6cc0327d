#!/usr/bin/env bash
# shellcheck disable=SC2317 # the small predicates below are run by check()
# SPDX-License-Identifier: MIT
# Runs the Windows installer (setup.exe) under Wine, each scenario in a
# fresh Wine prefix inside WORK, and checks where the files land, that they
# are the files shipped, what the uninstall entry says, that the uninstaller
# removes exactly what was installed, that an upgrade leaves one copy, and
# that components can be left out on the command line.
#
# Usage: installer_check.sh SETUP_EXE ZIP_OR_SOURCE_DIR WORK
#   SETUP_EXE          the installer to test
#   ZIP_OR_SOURCE_DIR  the release zip, or the folder setup.exe was made from;
#                      its "ORVA Filter.dll", "ORVA Filter.vst3" folder and
#                      "ORVA Filter.clap" are what must be installed
#   WORK               a scratch folder (what this script made there before
#                      is removed first)
# The expected version is the top CMakeLists.txt's, or ORVA_VERSION.
# Needs wine (64-bit), winepath, makensis (for the upgrade scenario's older
# build), unzip for a zip. ORVA_KEEP=1 keeps the prefixes for a look.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
nsi=$root/packaging/windows/installer.nsi

if [ $# -ne 3 ]; then
  echo "usage: $0 SETUP_EXE ZIP_OR_SOURCE_DIR WORK" >&2
  exit 1
fi
setup=$1 src_in=$2 work=$3

for tool in wine winepath wineboot wineserver makensis; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [ ! -f "$setup" ]; then
  echo "FAIL no installer at $setup" >&2
  exit 1
fi
if [ ! -e "$src_in" ]; then
  echo "FAIL no zip or source folder at $src_in" >&2
  exit 1
fi

version=${ORVA_VERSION:-$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
setup=$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/pristine" "$work"/s[1-5] "$work/zip" "$work/old-src" "$work/old-setup.exe" "$work/old-makensis.log"

failures=0
ok()   { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# The shipped files: straight from the folder, or unpacked from the zip.
if [ -d "$src_in" ]; then
  ship=$(cd "$src_in" && pwd)
else
  if ! command -v unzip >/dev/null 2>&1; then
    echo "SKIP: unzip is not installed"
    exit 77
  fi
  mkdir -p "$work/zip"
  if ! unzip -q "$src_in" -d "$work/zip"; then
    echo "FAIL cannot unpack $src_in"
    exit 1
  fi
  ship=$work/zip
fi
ship_dll=$(find "$ship" -type f -name 'ORVA Filter.dll' | head -n 1)
ship_vst3=$(find "$ship" -type d -name 'ORVA Filter.vst3' | head -n 1)
ship_clap=$(find "$ship" -type f -name 'ORVA Filter.clap' | head -n 1)
if [ -z "$ship_dll" ] || [ -z "$ship_vst3" ] || [ -z "$ship_clap" ]; then
  echo "FAIL $src_in lacks ORVA Filter.dll, ORVA Filter.vst3/ or ORVA Filter.clap"
  exit 1
fi

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY   # silent runs need no screen

# One pristine prefix, copied for each scenario. Wine links Documents and
# the like to $HOME; they become plain folders so nothing leaves WORK.
start=$SECONDS
export WINEPREFIX=$work/pristine
if ! { wineboot -i >/dev/null 2>&1 && wineserver -w; }; then
  echo "FAIL wineboot -i in $WINEPREFIX"
  exit 1
fi
profile_win=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
profile=$(winepath -u "$profile_win" 2>/dev/null)
wineserver -w
profile_rel=${profile#"$WINEPREFIX"/}
for d in "$WINEPREFIX/$profile_rel"/*; do
  if [ -L "$d" ]; then rm -f "$d" && mkdir "$d"; fi
done
echo "     pristine prefix in $((SECONDS - start)) s; user profile $profile_win"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVA Filter'

new_prefix() { # new_prefix NAME: WINEPREFIX, LA (LOCALAPPDATA), DOCS
  export WINEPREFIX=$work/$1
  cp -a "$work/pristine" "$WINEPREFIX"
  P=$WINEPREFIX/$profile_rel
  LA=$P/AppData/Local
  DOCS=$P/Documents
}
done_prefix() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ "${ORVA_KEEP:-0}" = 1 ] || rm -rf "$WINEPREFIX"
}
run() { # run EXE ARGS...: runs and waits for every process it started
  wine "$@" >/dev/null 2>&1
  local rc=$?
  wineserver -w
  return $rc
}
reg_value() { # reg_value NAME: the uninstall entry's value, or nothing
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
no_key() { ! wine reg query "$key" >/dev/null 2>&1; }
same_file() { cmp -s "$1" "$2"; }
differs() { [ -e "$2" ] && ! cmp -s "$1" "$2"; }
same_tree() { [ -d "$2" ] && diff -r "$1" "$2" >/dev/null; }
absent() { [ ! -e "$1" ]; }
present() { [ -e "$1" ]; }
equals() { [ "$1" = "$2" ]; }
snapshot() { # every file and folder of the user profile, but the temp folder
  (cd "$P" && find . \( -path ./Temp -o -path ./AppData/Local/Temp \) -prune -o -print | LC_ALL=C sort)
}

vdj_rel='VirtualDJ/Plugins64/SoundEffect/ORVA Filter.dll'
vst3_rel='Programs/Common/VST3/ORVA Filter.vst3'
clap_rel='Programs/Common/CLAP/ORVA Filter.clap'
inst_rel='ORVA Filter'

# 1. Current VirtualDJ: everything where the README says, the shipped bits,
#    and a complete uninstall entry.
t=$SECONDS
new_prefix s1
mkdir -p "$LA/VirtualDJ"
check "1 setup.exe /S runs" run "$setup" /S
check "1 VirtualDJ DLL in %LOCALAPPDATA%\\VirtualDJ\\Plugins64\\SoundEffect, same bytes" same_file "$ship_dll" "$LA/$vdj_rel"
check "1 no DLL under Documents" absent "$DOCS/VirtualDJ"
check "1 VST3 bundle in %LOCALAPPDATA%\\Programs\\Common\\VST3, same tree and bytes" same_tree "$ship_vst3" "$LA/$vst3_rel"
check "1 CLAP in %LOCALAPPDATA%\\Programs\\Common\\CLAP, same bytes" same_file "$ship_clap" "$LA/$clap_rel"
check "1 uninstaller, licence and notices in %LOCALAPPDATA%\\ORVA Filter" \
  test -e "$LA/$inst_rel/uninstall.exe" -a -e "$LA/$inst_rel/LICENSE.txt"
check "1 notices in %LOCALAPPDATA%\\ORVA Filter" present "$LA/$inst_rel/THIRD-PARTY.txt"
inst_win=$(reg_value InstallLocation)
while IFS='|' read -r name want; do
  got=$(reg_value "$name")
  check "1 uninstall entry $name = ${got:-<missing>}" equals "$got" "$want"
done <<EOF
DisplayName|ORVA Filter $version
DisplayVersion|$version
Publisher|ORVA
UninstallString|"$inst_win\\uninstall.exe"
QuietUninstallString|"$inst_win\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF
check "1 InstallLocation $inst_win is %LOCALAPPDATA%\\ORVA Filter" \
  equals "$(winepath -u "$inst_win" 2>/dev/null)" "$LA/$inst_rel"
size=$(reg_value EstimatedSize)
size_kib=$(( ${size:-0} ))
files_kib=$(du -skL "$LA/$vdj_rel" "$LA/$vst3_rel" "$LA/$clap_rel" | awk '{s += $1} END {print s}')
check "1 EstimatedSize $size_kib KiB (files $files_kib KiB)" \
  test "$size_kib" -ge $((files_kib / 2)) -a "$size_kib" -le $((files_kib * 2 + 512))

# 3. (on the same prefix) The user's own files beside ours stay; the
#    uninstaller, run as the registry's QuietUninstallString says, removes
#    exactly what was installed.
mkdir -p "$LA/Programs/Common/VST3/Mine.vst3/Contents"
echo mine >"$LA/VirtualDJ/Plugins64/SoundEffect/Mine.dll"
echo mine >"$LA/Programs/Common/VST3/Mine.vst3/Contents/Mine.txt"
echo mine >"$LA/Programs/Common/VST3/notes.txt"
quiet=$(reg_value QuietUninstallString)
uexe=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet")
uargs=$(sed -n 's/^"[^"]*" *//p' <<<"$quiet")
# shellcheck disable=SC2086 # the arguments are words, as Windows passes them
check "3 QuietUninstallString runs: $quiet" run "$uexe" $uargs
check "3 our DLL removed" absent "$LA/$vdj_rel"
check "3 our VST3 bundle removed" absent "$LA/$vst3_rel"
check "3 our CLAP removed, its empty folder too" absent "$LA/Programs/Common/CLAP"
check "3 %LOCALAPPDATA%\\ORVA Filter removed" absent "$LA/$inst_rel"
check "3 uninstall entry removed" no_key
check "3 user's DLL in SoundEffect kept" present "$LA/VirtualDJ/Plugins64/SoundEffect/Mine.dll"
check "3 user's VST3 bundle and file kept" \
  test -e "$LA/Programs/Common/VST3/Mine.vst3/Contents/Mine.txt" -a -e "$LA/Programs/Common/VST3/notes.txt"
done_prefix
echo "     scenarios 1 and 3 took $((SECONDS - t)) s"

# 2. Older VirtualDJ (only Documents\VirtualDJ): the DLL goes there. Then the
#    uninstaller (uninstall.exe /S) leaves the profile as it was before.
t=$SECONDS
new_prefix s2
mkdir -p "$DOCS/VirtualDJ"
before=$(snapshot)
check "2 setup.exe /S runs" run "$setup" /S
check "2 VirtualDJ DLL in Documents\\VirtualDJ\\Plugins64\\SoundEffect, same bytes" same_file "$ship_dll" "$DOCS/$vdj_rel"
check "2 no %LOCALAPPDATA%\\VirtualDJ made" absent "$LA/VirtualDJ"
check "2 uninstall.exe /S runs" run "$LA/$inst_rel/uninstall.exe" /S
after=$(snapshot)
left=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 5 | tr '\n' ' ')
check "2 after uninstall the profile is as before${left:+ (differs: $left)}" equals "$before" "$after"
done_prefix
echo "     scenario 2 took $((SECONDS - t)) s"

# 4. Upgrade: 1.9.0 (with marked binaries, its DLL in Documents\VirtualDJ),
#    then VirtualDJ moves to LOCALAPPDATA and the current installer runs: one
#    copy of each file, the new bits, the entry says the new version.
t=$SECONDS
old_src=$work/old-src
mkdir -p "$old_src"
cp "$ship_dll" "$old_src/ORVA Filter.dll"
cp "$ship_clap" "$old_src/ORVA Filter.clap"
cp -r "$ship_vst3" "$old_src/ORVA Filter.vst3"
for f in "$old_src/ORVA Filter.dll" "$old_src/ORVA Filter.clap" \
         "$(find "$old_src/ORVA Filter.vst3" -type f | head -n 1)"; do
  printf 'old version 1.9.0' >>"$f"
done
echo "old licence" >"$old_src/LICENSE.txt"
echo "old notices" >"$old_src/THIRD-PARTY.txt"
if ! makensis -V1 -DVERSION=1.9.0 "-DSOURCE_DIR=$old_src" \
       "-DOUTFILE=$work/old-setup.exe" "$nsi" >"$work/old-makensis.log" 2>&1; then
  fail "4 makensis for 1.9.0 (see $work/old-makensis.log)"
else
  new_prefix s4
  mkdir -p "$DOCS/VirtualDJ"
  check "4 1.9.0 setup /S runs" run "$work/old-setup.exe" /S
  check "4 1.9.0 DLL in Documents" same_file "$old_src/ORVA Filter.dll" "$DOCS/$vdj_rel"
  check "4 1.9.0 entry says 1.9.0" equals "$(reg_value DisplayVersion)" "1.9.0"
  mkdir -p "$LA/VirtualDJ"
  check "4 $version setup /S over it runs" run "$setup" /S
  check "4 new DLL in %LOCALAPPDATA%\\VirtualDJ" same_file "$ship_dll" "$LA/$vdj_rel"
  check "4 old DLL gone from Documents" absent "$DOCS/$vdj_rel"
  n=$(find "$P" -name 'ORVA Filter.*' -type f | wc -l)
  check "4 one copy of each file: $n plug-in files" equals "$n" 3
  check "4 new VST3 bundle" same_tree "$ship_vst3" "$LA/$vst3_rel"
  check "4 new CLAP" same_file "$ship_clap" "$LA/$clap_rel"
  check "4 licence replaced" differs "$old_src/LICENSE.txt" "$LA/$inst_rel/LICENSE.txt"
  check "4 entry says DisplayVersion $(reg_value DisplayVersion)" equals "$(reg_value DisplayVersion)" "$version"
  check "4 entry says DisplayName $(reg_value DisplayName)" equals "$(reg_value DisplayName)" "ORVA Filter $version"
  n=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c 'ORVA')
  check "4 one uninstall entry: $n" equals "$n" 1
  done_prefix
fi
echo "     scenario 4 took $((SECONDS - t)) s"

# 5. Components left out with /VIRTUALDJ=0, /VST3=0, /CLAP=0; a later run
#    with other components replaces the earlier choice.
t=$SECONDS
new_prefix s5
mkdir -p "$LA/VirtualDJ"
while IFS='|' read -r args vdj vst3 clap; do
  # shellcheck disable=SC2086
  run "$setup" /S $args
  got="$( [ -e "$LA/$vdj_rel" ] && echo 1 || echo 0)$( [ -e "$LA/$vst3_rel" ] && echo 1 || echo 0)$( [ -e "$LA/$clap_rel" ] && echo 1 || echo 0)"
  check "5 /S $args: VirtualDJ,VST3,CLAP installed = $got" equals "$got" "$vdj$vst3$clap"
done <<'EOF'
/VST3=0 /CLAP=0|1|0|0
/VIRTUALDJ=0|0|1|1
/CLAP=0 /VST3=1|1|1|0
/VIRTUALDJ=1|1|1|1
EOF
check "5 uninstall.exe /S after them runs" run "$LA/$inst_rel/uninstall.exe" /S
n=$(find "$P" -name 'ORVA Filter*' | wc -l)
check "5 nothing of ours left: $n" equals "$n" 0
done_prefix
echo "     scenario 5 took $((SECONDS - t)) s"

[ "${ORVA_KEEP:-0}" = 1 ] || rm -rf "$work/pristine"
echo "     all scenarios in $((SECONDS - start)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures installer checks failed"
  exit 1
fi
exit 0
