#!/usr/bin/env bash
# The 64-bit Ostrevan.dll publishes what the 32-bit one does: exactly the two
# names _compress@24 and _decompress@20 at ordinals 1 and 2, and it imports
# nothing but KERNEL32.dll and msvcrt.dll.
#   check_dll64_exports.sh DLL OBJDUMP
set -euo pipefail
library=$1 objdump=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$library")
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a PE x86-64 image"
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep '\[' | grep -v Table | sed 's/^[[:space:]]*//')
[ "$names" = $'[   0] _compress@24\n[   1] _decompress@20' ] || fail "named exports are"$'\n'"$names"
grep -qE '^Ordinal Base[[:space:]]+1$' <<<"$headers" || fail "ordinal base is not 1"
grep -qE 'Export Address Table[[:space:]]+0+2$' <<<"$headers" || fail "the export address table has more than two entries"
imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort -u)
[ "$imports" = $'KERNEL32.dll\nmsvcrt.dll' ] || fail "imports are"$'\n'"$imports"
echo "exports of $library are those of the 32-bit DLL"
