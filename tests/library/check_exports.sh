#!/usr/bin/env bash
# Checks a built library's export and import tables against what hosts bind to.
#   check_exports.sh elf LIBRARY        the Linux shared library
#   check_exports.sh pe32 DLL OBJDUMP   the 32-bit Windows DLL
set -euo pipefail
kind=$1 library=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$kind" in
  elf)
    # LIBOSTREVAN_1 is the version node of the version script, not a function.
    exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
    expected=$'LIBOSTREVAN_1\nostrevan_compress@@LIBOSTREVAN_1\nostrevan_decompress@@LIBOSTREVAN_1'
    [ "$exports" = "$expected" ] || fail "dynamic symbols are"$'\n'"$exports"
    soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libostrevan.so.1 ] || fail "SONAME is '$soname'"
    ;;
  pe32)
    objdump=$3
    headers=$("$objdump" -p "$library")
    grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE i386 image"
    names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep '\[' | grep -v Table | sed 's/^[[:space:]]*//')
    expected=$'[   0] _compress@24\n[   1] _decompress@20'
    [ "$names" = "$expected" ] || fail "named exports are"$'\n'"$names"
    grep -qE '^Ordinal Base[[:space:]]+1$' <<<"$headers" || fail "ordinal base is not 1"
    grep -qE 'Export Address Table[[:space:]]+0+2$' <<<"$headers" || fail "the export address table has more than two entries"
    imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort -u)
    [ "$imports" = $'KERNEL32.dll\nmsvcrt.dll' ] || fail "imports are"$'\n'"$imports"
    ;;
  *) fail "unknown kind $kind" ;;
esac
echo "exports of $library are as hosts expect"
