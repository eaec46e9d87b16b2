#!/usr/bin/env bash
# Checks a built library's export and import tables against what hosts bind to.
#   check_exports.sh elf LIBRARY        the Linux shared library
#   check_exports.sh pe32 DLL OBJDUMP   the 32-bit Windows DLL
#   check_exports.sh c-interface DLL OBJDUMP DEF
#                                       libostrevan-1.dll (32 or 64 bits): every
#                                       name of its module-definition file at
#                                       its ordinal, undecorated, and no other
set -euo pipefail
kind=$1 library=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$kind" in
  elf)
    # LIBOSTREVAN_1 and LIBOSTREVAN_1.1 are the version nodes of the version
    # script, not functions: the plain calls keep the first, the checked ones
    # have the second.
    exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
    expected=$(printf '%s\n' LIBOSTREVAN_1 LIBOSTREVAN_1.1 ostrevan_compress@@LIBOSTREVAN_1 \
      ostrevan_compress_checked@@LIBOSTREVAN_1.1 ostrevan_decompress@@LIBOSTREVAN_1 \
      ostrevan_decompress_samples@@LIBOSTREVAN_1.1 ostrevan_decompress_values@@LIBOSTREVAN_1.1 \
      ostrevan_measure_stream@@LIBOSTREVAN_1.1 ostrevan_status_text@@LIBOSTREVAN_1.1 \
      ostrevan_stream_bound@@LIBOSTREVAN_1.1 ostrevan_version@@LIBOSTREVAN_1.1 \
      ostrevan_version_number@@LIBOSTREVAN_1.1)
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
  c-interface)
    objdump=$3 definition=$4
    headers=$("$objdump" -p "$library")
    names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep '\[' | grep -v Table |
      sed 's/^[[:space:]]*//' | sort)
    expected=$(awk '$1 ~ /^ostrevan_/ { sub(/@[0-9]+$/, "", $1); sub(/@/, "", $2); printf "[%4d] %s\n", $2 - 1, $1 }' \
      "$definition" | sort)
    [ -n "$expected" ] || fail "no exports in $definition"
    [ "$names" = "$expected" ] || fail "named exports are"$'\n'"$names"$'\n'"expected"$'\n'"$expected"
    grep -qE '^Ordinal Base[[:space:]]+1$' <<<"$headers" || fail "ordinal base is not 1"
    count=$(wc -l <<<"$expected")
    grep -qE "Export Address Table[[:space:]]+0*$(printf '%x' "$count")\$" <<<"$headers" ||
      fail "the export address table does not have $count entries"
    imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort -u)
    [ "$imports" = $'KERNEL32.dll\nmsvcrt.dll' ] || fail "imports are"$'\n'"$imports"
    ;;
  *) fail "unknown kind $kind" ;;
esac
echo "exports of $library are as hosts expect"
