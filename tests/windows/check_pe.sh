#!/bin/sh
# SPDX-License-Identifier: MIT
# A shipped Windows binary is a PE32+ x86-64 file that exports its entry
# points alone, undecorated, and imports only DLLs that every Windows 10/11
# has.
#   check_pe.sh OBJDUMP FILE [EXPORTS]
# EXPORTS: the expected export names, sorted, space-separated (default:
# DllGetClassObject, the VirtualDJ plug-in's).
objdump=$1
dll=$2
expected=${3:-DllGetClassObject}
dump=$(LC_ALL=C "$objdump" -p "$dll") || exit 1
status=0
fail() { echo "FAILED: $*"; status=1; }

echo "$dump" | grep -q 'file format pei-x86-64' || fail "not a PE32+ x86-64 image"
echo "$dump" | grep -q '^Magic[[:space:]]*020b' || fail "optional header is not PE32+"

# Export table: the names listed after "[Ordinal/Name Pointer] Table".
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '\[' | grep -v 'Table' |
          sed 's/.*\] //' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$exports" = "$expected" ] || fail "exports are '$exports', expected $expected only"

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
  case "$name" in
    # The C run-time and the kernel; the windowing and drawing of an
    # editor's window.
    kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll) ;;
    *) fail "imports $name, which is not a system DLL" ;;
  esac
done
echo "$imports" | grep -q 'kernel32.dll' || fail "no KERNEL32.dll import found (objdump output changed?)"

echo "exports: $exports"
echo "imports:" $imports
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
