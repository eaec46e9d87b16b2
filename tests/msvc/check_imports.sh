#!/usr/bin/env bash
# The names that the MSVC-built hosts import from each library.
#   check_imports.sh OBJDUMP PLAIN_HOST CHECKED_HOST
set -euo pipefail
objdump=$1 plain=$2 checked=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

imports_from() {  # program, DLL: the names imported from that DLL, sorted
  "$objdump" -p "$1" | awk -v dll="$2" '/DLL Name:/ { here = ($3 == dll) } here && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }' |
    sort | tr '\n' ' '
}

got=$(imports_from "$plain" Ostrevan.dll)
[ "$got" = "_compress@24 _decompress@20 " ] || fail "the plain host imports '$got' from Ostrevan.dll"
got=$(imports_from "$checked" libostrevan-1.dll)
expected="ostrevan_compress ostrevan_compress_checked ostrevan_decompress ostrevan_decompress_samples \
ostrevan_decompress_values ostrevan_measure_stream ostrevan_status_text ostrevan_stream_bound ostrevan_version \
ostrevan_version_number "
[ "$got" = "$expected" ] || fail "the checked host imports '$got' from libostrevan-1.dll"
echo "the MSVC-built hosts import the names they should"
