#!/usr/bin/env bash
# shellcheck disable=SC2317 # the small predicates below are run by check()
# SPDX-License-Identifier: MIT
# Runs the Windows installer (setup.exe) under Wine, each scenario in a
# fresh Wine prefix inside WORK, and checks where the files land, that they
# are the files shipped, what the uninstall entry says, that the uninstaller
# removes exactly what was installed, that an upgrade leaves one copy, and
# that components can be left out on the command line; then that it never
# leaves a DJ half-installed: with the plug-in held loaded (as VirtualDJ or a
# DAW does while it runs) an upgrade or an uninstall changes nothing and says
# which program to close, and goes through once it is closed; where it puts
# the DLL for VirtualDJ's home folder; VirtualDJ not found; nothing ticked;
# an older version over a newer one; a file that cannot be removed. The
# interactive runs (under Xvfb, when it and xdotool are there) leave a
# screenshot of each page and message in WORK/shots.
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
# build, from ORVA_NSI or the checkout's installer.nsi), x86_64-w64-mingw32-gcc
# (the small program that holds the plug-in loaded), unzip for a zip; Xvfb,
# xdotool and ImageMagick's import for the interactive runs.
# ORVA_KEEP=1 keeps the prefixes for a look.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
nsi=${ORVA_NSI:-$root/packaging/windows/installer.nsi}

if [ $# -ne 3 ]; then
  echo "usage: $0 SETUP_EXE ZIP_OR_SOURCE_DIR WORK" >&2
  exit 1
fi
setup=$1 src_in=$2 work=$3

for tool in wine winepath wineboot wineserver makensis x86_64-w64-mingw32-gcc; do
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
rm -rf "$work/pristine" "$work"/s[0-9]* "$work/zip" "$work/old-src" "$work/old-setup.exe" \
       "$work/old-makensis.log" "$work/hold" "$work/shots"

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
ours() { # how many files and folders named ORVA Filter* the profile has, the temp folder's logs aside
  find "$P" \( -path "$P/Temp" -o -path "$P/AppData/Local/Temp" \) -prune -o -name 'ORVA Filter*' -print | wc -l
}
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
DisplayIcon|$inst_win\\uninstall.exe,0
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
n=$(ours)
check "5 nothing of ours left: $n" equals "$n" 0
done_prefix
echo "     scenario 5 took $((SECONDS - t)) s"

# ---- Never half-installed. A small program holds a plug-in loaded as a
# host does (hold_dll.c, LoadLibrary), named virtualdj.exe for VirtualDJ,
# daw.exe for a DAW; it lets go when a stop file appears.
hold_exe=$work/hold/hold_dll.exe
mkdir -p "$work/hold"
if ! x86_64-w64-mingw32-gcc -O2 -static -o "$hold_exe" "$here/hold_dll.c" >"$work/hold/gcc.log" 2>&1; then
  fail "the holding program does not build (see $work/hold/gcc.log)"
fi
hold_pid=
hold() { # hold NAME FILE: NAME.exe keeps FILE (a Unix path) loaded
  local name=$1 file=$2
  cp "$hold_exe" "$work/hold/$name.exe"
  rm -f "$work/hold/ready" "$work/hold/stop"
  wine "$work/hold/$name.exe" "$(winepath -w "$file" 2>/dev/null)" \
       "$(winepath -w "$work/hold/ready" 2>/dev/null)" "$(winepath -w "$work/hold/stop" 2>/dev/null)" \
       >/dev/null 2>&1 &
  hold_pid=$!
  for _ in $(seq 300); do
    [ -e "$work/hold/ready" ] && return 0
    kill -0 "$hold_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "     $name.exe could not load $file"
  return 1
}
let_go() { # the holder unloads and ends
  [ -n "$hold_pid" ] || return 0
  touch "$work/hold/stop"
  wait "$hold_pid" 2>/dev/null
  hold_pid=
}
rc_of() { # rc_of EXE ARGS...: the exit code, without waiting for the holder
  wine "$@" >/dev/null 2>&1
  echo $?
}
# The uninstaller as Apps runs it copies itself to %TEMP% and returns at
# once; with _?=FOLDER (unquoted, the rest of the line) it runs in place and
# its exit code is the real one. Through a batch file, as Wine would quote
# the argument.
uninstall_rc() { # uninstall_rc: uninstall.exe /S _?=..., its exit code
  local dir_win bat
  dir_win=$(winepath -w "$LA/$inst_rel" 2>/dev/null)
  bat=$work/hold/uninstall.bat
  printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$dir_win" "$dir_win" >"$bat"
  wine cmd /c "$(winepath -w "$bat" 2>/dev/null)" >/dev/null 2>&1
  echo $?
}
temp_dir() { winepath -u "$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null; }
log_of() { tr -d '\r' <"$(temp_dir)/ORVA Filter $1.log" 2>/dev/null; }
log_says() { # log_says setup|uninstall TEXT
  grep -qF -- "$2" <<<"$(log_of "$1")"
}
state() { # the profile's files with their contents' sums, and our registry entry
  (cd "$P" && find . \( -path ./Temp -o -path ./AppData/Local/Temp \) -prune -o -type f -print0 |
     LC_ALL=C sort -z | xargs -0 -r md5sum)
  snapshot
  wine reg query "$key" /s 2>/dev/null | tr -d '\r'
}
same_state() { [ "$1" = "$(state)" ]; }
uninstalls_whole() { # uninstalls_whole TAG: the real uninstall run removes everything
  local rc n
  rc=$(uninstall_rc)
  wineserver -w
  check "$1 uninstall exits 0: $rc" equals "$rc" 0
  check "$1 the uninstall entry is gone" no_key
  n=$(find "$P" -name 'ORVA Filter.*' | wc -l)
  check "$1 no plug-in file left: $n" equals "$n" 0
  check "$1 the log says it is removed" log_says uninstall "ORVA Filter is removed."
}
version_now() { reg_value DisplayVersion; }

# 6. Silent upgrade from 1.9.0 (and a silent reinstall over the current
#    version) while a host holds one of the files: the exit code says why,
#    the log names the program to close, the files and the uninstall entry
#    stay as they were. Once the host lets go, the same run goes through.
t=$SECONDS
if [ -f "$work/old-setup.exe" ]; then
  while IFS='|' read -r first holder file who; do
    new_prefix s6
    mkdir -p "$LA/VirtualDJ"
    run "$first" /S
    hold "$holder" "$LA/$file" || fail "6 $holder.exe holds $file"
    before=$(state)
    tag="6 over $(version_now), $holder.exe holding $(basename "$file"):"
    rc=$(rc_of "$setup" /S)
    check "$tag setup /S exits 2: $rc" equals "$rc" 2
    check "$tag files and uninstall entry unchanged" same_state "$before"
    check "$tag the log says to close $who" log_says setup "Close $who"
    check "$tag the log names the file in use" log_says setup "$(winepath -w "$LA/$file" 2>/dev/null) is in use"
    let_go
    rc=$(rc_of "$setup" /S)
    wineserver -w
    check "$tag once it let go, setup /S exits 0: $rc" equals "$rc" 0
    check "$tag then the new files are in" \
      test -n "$(same_file "$ship_dll" "$LA/$vdj_rel" && same_tree "$ship_vst3" "$LA/$vst3_rel" && echo y)"
    check "$tag then the entry says $version" equals "$(version_now)" "$version"
    done_prefix
  done <<EOF2
$work/old-setup.exe|virtualdj|$vdj_rel|VirtualDJ
$work/old-setup.exe|daw|$vst3_rel/Contents/x86_64-win/ORVA Filter.vst3|the VST3 host
$setup|virtualdj|$vdj_rel|VirtualDJ
$setup|daw|$clap_rel|the CLAP host
EOF2
fi
echo "     scenario 6 took $((SECONDS - t)) s"

# 7. Silent uninstall while a DAW holds the VST3 binary: exit code 2, every
#    file and the uninstall entry stay (Apps can still remove it), the log
#    says why; VirtualDJ merely running (its DLL not loaded) stops it too.
#    Once both are closed it removes everything and its entry.
t=$SECONDS
new_prefix s7
mkdir -p "$LA/VirtualDJ"
run "$setup" /S
while IFS='|' read -r holder file who; do
  hold "$holder" "$file" || fail "7 $holder.exe holds $file"
  before=$(state)
  rc=$(uninstall_rc)
  check "7 $holder.exe running: uninstall exits 2: $rc" equals "$rc" 2
  check "7 $holder.exe running: files and uninstall entry unchanged" same_state "$before"
  check "7 $holder.exe running: the log says to close $who" log_says uninstall "Close $who"
  let_go
done <<EOF2
daw|$LA/$vst3_rel/Contents/x86_64-win/ORVA Filter.vst3|the VST3 host
virtualdj|$ship_clap|VirtualDJ
EOF2
uninstalls_whole "7 closed:"
done_prefix
echo "     scenario 7 took $((SECONDS - t)) s"

# 8. VirtualDJ's home folder, as its settings give it (HKCU\Software\
#    VirtualDJ, HomeFolder), against the default folders that are there.
#    Each row: HomeFolder (relative to the profile, "" for unset), whether
#    that folder is there, the other folders there, where VirtualDJ's folder
#    must be taken to be (relative to the profile), what the log says.
t=$SECONDS
new_prefix s8
profile_w=$(winepath -w "$P" 2>/dev/null)
while IFS='|' read -r home home_there others want says; do
  home_u=$(sed -e 's|\\|/|g' -e 's|/*$||' <<<"$home")
  [ "$home_there" = 1 ] && mkdir -p "$P/$home_u"
  for d in $others; do mkdir -p "$P/$d"; done
  if [ -n "$home" ]; then
    wine reg add 'HKCU\Software\VirtualDJ' /v HomeFolder /t REG_SZ /d "$profile_w\\$home" /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\VirtualDJ' /f >/dev/null 2>&1
  fi
  run "$setup" /S /VST3=0 /CLAP=0
  n=$(find "$P" -name 'ORVA Filter.dll' | wc -l)
  tag="8 HomeFolder '${home:-unset}'$([ -z "$home" ] || [ "$home_there" = 1 ] || echo ' (not there)'), also ${others:-nothing}:"
  check "$tag DLL in $want\\Plugins64\\SoundEffect, one copy" \
    test -n "$(same_file "$ship_dll" "$P/$want/Plugins64/SoundEffect/ORVA Filter.dll" && [ "$n" = 1 ] && echo y)"
  check "$tag the log says '$says'" log_says setup "$says"
  run "$LA/$inst_rel/uninstall.exe" /S
  n=$(ours)
  check "$tag uninstalled, nothing left: $n" equals "$n" 0
  [ -n "$home_u" ] && rm -rf "${P:?}/$home_u"
  for d in $others; do rm -rf "${P:?}/$d"; done
done <<'EOF2'
Music\DJ Home|1|AppData/Local/VirtualDJ|Music/DJ Home|its home folder (from its settings) is
DJ Home\|1|Documents/VirtualDJ|DJ Home|its home folder (from its settings) is
Gone\VirtualDJ|0|AppData/Local/VirtualDJ|AppData/Local/VirtualDJ|which is not there
Gone\VirtualDJ|0|Documents/VirtualDJ|Documents/VirtualDJ|which is not there
|0|Documents/VirtualDJ|Documents/VirtualDJ|VirtualDJ found in
|0|AppData/Local/VirtualDJ Documents/VirtualDJ|AppData/Local/VirtualDJ|VirtualDJ found in
|0||AppData/Local/VirtualDJ|VirtualDJ was not found
EOF2
wine reg delete 'HKCU\Software\VirtualDJ' /f >/dev/null 2>&1
done_prefix
echo "     scenario 8 took $((SECONDS - t)) s"

# 9. Runs that must change nothing, silently: every host left out (exit 4),
#    1.9.0 over the installed current version (exit 3, unless /DOWNGRADE).
#    Each row: what is installed first ("" nothing), the installer, its
#    arguments, the exit code, the version installed after ("" none), what
#    the log says.
t=$SECONDS
while IFS='|' read -r first exe args want_rc want_version says; do
  new_prefix s9
  mkdir -p "$LA/VirtualDJ"
  [ -n "$first" ] && run "$first" /S
  before=$(state)
  # shellcheck disable=SC2086
  rc=$(rc_of "$exe" /S $args)
  wineserver -w
  tag="9 $(basename "$exe") /S $args over ${first:+$(basename "$first")}${first:-nothing}:"
  check "$tag exits $want_rc: $rc" equals "$rc" "$want_rc"
  check "$tag entry says ${want_version:-nothing}" equals "$(version_now)" "$want_version"
  if [ "$want_rc" != 0 ]; then
    check "$tag files and uninstall entry unchanged" same_state "$before"
  fi
  check "$tag the log says '$says'" log_says setup "$says"
  done_prefix
done <<EOF2
|$setup|/VIRTUALDJ=0 /VST3=0 /CLAP=0|4||there is nothing to install
$setup|$setup|/VIRTUALDJ=0 /VST3=0 /CLAP=0|4|$version|there is nothing to install
$setup|$work/old-setup.exe||3|$version|newer than 1.9.0
$setup|$work/old-setup.exe|/DOWNGRADE|0|1.9.0|Done.
$work/old-setup.exe|$setup||0|$version|Done.
EOF2
echo "     scenario 9 took $((SECONDS - t)) s"

# 11. A file the uninstaller cannot remove although nothing holds it (its
#     folder made immutable, chattr +i): it says so, exits 2, and keeps its
#     entry and itself, so Apps can finish the job once the file can go.
t=$SECONDS
new_prefix s11
mkdir -p "$LA/VirtualDJ"
run "$setup" /S
if chattr +i "$LA/Programs/Common/CLAP" 2>/dev/null; then
  rc=$(uninstall_rc)
  chattr -i "$LA/Programs/Common/CLAP"
  check "11 a file stays: uninstall exits 2: $rc" equals "$rc" 2
  check "11 a file stays: the log names it" log_says uninstall "$(winepath -w "$LA/$clap_rel" 2>/dev/null)"
  check "11 a file stays: the entry is kept, with the CLAP folder" \
    equals "$(reg_value OrvaCLAPDir)" "$(winepath -w "$LA/Programs/Common/CLAP" 2>/dev/null)"
  check "11 a file stays: its uninstaller is kept" present "$LA/$inst_rel/uninstall.exe"
  check "11 a file stays: what could go went" test ! -e "$LA/$vdj_rel" -a ! -e "$LA/$vst3_rel"
  uninstalls_whole "11 then:"
else
  echo "SKIP 11: chattr +i does not work here"
fi
done_prefix
echo "     scenario 11 took $((SECONDS - t)) s"

# 10. As a DJ clicks through it, under Xvfb: the keys a DJ would press, a
#     screenshot of each page and message in WORK/shots. Nothing ticked is
#     refused; an upgrade while VirtualDJ holds the DLL asks to close it,
#     Cancel changes nothing, Retry once it is closed installs; the
#     downgrade question, answered No, changes nothing; the uninstaller
#     names its folders and, while a DAW holds the VST3, asks to close it.
gui_ok=1
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || { gui_ok=0; echo "SKIP 10: $tool is not installed"; }
done
if [ "$gui_ok" = 1 ]; then
  t=$SECONDS
  mkdir -p "$work/shots"
  exec 5>"$work/hold/display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 5>&-
  for _ in $(seq 50); do [ -s "$work/hold/display" ] && break; sleep 0.1; done
  DISPLAY=:$(cat "$work/hold/display")
  export DISPLAY
  windows() { xdotool search --onlyvisible --name 'ORVA Filter' 2>/dev/null | wc -l; }
  wait_windows() { # wait_windows N: until N of our windows show (20 s at most)
    for _ in $(seq 200); do [ "$(windows)" -ge "$1" ] && { sleep 0.7; return 0; }; sleep 0.1; done
    return 1
  }
  press() { # press KEY [SHOT]: a key, a moment, then a screenshot when named
    xdotool key "$1"; sleep 1.2
    [ -z "${2:-}" ] || import -window root "$work/shots/$2.png"
  }
  shot() { import -window root "$work/shots/$1.png"; }
  box() { # box SHOT: waits for a message box, gives it the keyboard (the
    # newest of our windows: X numbers a program's windows in order) and
    # takes a screenshot
    wait_windows 2
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name 'ORVA Filter' | sort -n | tail -n 1)" 2>/dev/null
    sleep 0.3
    shot "$1"
  }
  gui_pid=
  gui() { wine "$@" >/dev/null 2>&1 & gui_pid=$!; wait_windows 1; }
  gui_end() { # rc: the exit code of the interactive run; after 30 s it is
    # stopped (a broken installer may wait for a key that never comes) and
    # rc says "still running"
    for _ in $(seq 300); do kill -0 "$gui_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$gui_pid" 2>/dev/null; then
      wineserver -k 2>/dev/null
      wait "$gui_pid" 2>/dev/null
      rc="still running"
      return
    fi
    wait "$gui_pid"
    rc=$?
  }

  # a. VirtualDJ not found, everything unticked, Install.
  new_prefix s10
  before=$(state)
  gui "$setup"
  shot 01-welcome; press Return 02-licence; press Return 03-components-vdj-not-found
  press space; press Down; press space; press Down; press space 04-components-nothing-ticked
  xdotool key Return; box 05-nothing-ticked-message
  press Return
  check "10a nothing ticked: Install keeps the installer open" kill -0 "$gui_pid"
  xdotool key Escape; box 06-quit-question; press Return
  gui_end
  check "10a nothing ticked, then quit: exits 1 (cancelled): $rc" equals "$rc" 1
  check "10a nothing ticked, then quit: nothing changed" same_state "$before"
  done_prefix

  # b, c. 1.9.0 installed, VirtualDJ running with its DLL: Cancel, then Retry.
  if [ -f "$work/old-setup.exe" ]; then
    new_prefix s10
    mkdir -p "$LA/VirtualDJ"
    run "$work/old-setup.exe" /S
    hold virtualdj "$LA/$vdj_rel" || fail "10b virtualdj.exe holds the DLL"
    before=$(state)
    gui "$setup"
    press Return; press Return 07-components-vdj-found
    xdotool key Return; box 08-close-virtualdj
    press Escape
    gui_end
    check "10b VirtualDJ running, Cancel: exits 2: $rc" equals "$rc" 2
    check "10b VirtualDJ running, Cancel: files and uninstall entry unchanged" same_state "$before"
    gui "$setup"
    press Return; press Return
    xdotool key Return; box 08b-close-virtualdj-again
    let_go
    press Return; sleep 3; shot 09-details-after-retry
    press Return 10-finish
    press Return
    gui_end
    wineserver -w
    check "10c VirtualDJ closed, Retry: exits 0: $rc" equals "$rc" 0
    check "10c VirtualDJ closed, Retry: the new DLL is in" same_file "$ship_dll" "$LA/$vdj_rel"
    check "10c VirtualDJ closed, Retry: the entry says $version" equals "$(version_now)" "$version"

    # d. The downgrade question, answered with its default, No.
    before=$(state)
    wine "$work/old-setup.exe" >/dev/null 2>&1 & gui_pid=$!
    wait_windows 1; shot 11-downgrade-question
    press Return
    gui_end
    check "10d 1.9.0 over $version, No: exits 3: $rc" equals "$rc" 3
    check "10d 1.9.0 over $version, No: nothing changed" same_state "$before"

    # e. The uninstaller's first page; a DAW holding the VST3: Cancel.
    hold daw "$LA/$vst3_rel/Contents/x86_64-win/ORVA Filter.vst3" || fail "10e daw.exe holds the VST3"
    before=$(state)
    wine "$LA/$inst_rel/uninstall.exe" >/dev/null 2>&1
    wait_windows 1; shot 12-uninstall-confirm
    xdotool key Return; box 13-uninstall-close-daw
    press Escape
    for _ in $(seq 100); do [ "$(windows)" = 0 ] && break; sleep 0.1; done
    check "10e DAW running, Cancel: the uninstaller closes" equals "$(windows)" 0
    check "10e DAW running, Cancel: files and uninstall entry unchanged" same_state "$before"
    check "10e DAW running, Cancel: the log says to close the VST3 host" log_says uninstall "Close the VST3 host"
    let_go
    done_prefix
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  unset DISPLAY
  echo "     scenario 10 took $((SECONDS - t)) s; screenshots in $work/shots"
fi

[ "${ORVA_KEEP:-0}" = 1 ] || rm -rf "$work/pristine"
echo "     all scenarios in $((SECONDS - start)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures installer checks failed"
  exit 1
fi
exit 0
