#!/usr/bin/env bash
# Each DLL as shipped carries no debug sections; its debug information is in
# DLL.debug beside it, which the DLL names in its .gnu_debuglink section.
#   check_stripped.sh DLL... OBJDUMP
set -euo pipefail
objdump=${*: -1}
fail() { echo "FAIL: $*" >&2; exit 1; }

for dll in "${@:1:$#-1}"; do
  sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  grep -q '^\.debug' <<<"$sections" && fail "$dll has debug sections:"$'\n'"$(grep '^\.debug' <<<"$sections")"
  grep -qx '\.gnu_debuglink' <<<"$sections" || fail "$dll names no file of debug information"
  [ -f "$dll.debug" ] || fail "no $dll.debug beside the DLL"
  "$objdump" -h "$dll.debug" | grep -q '\.debug_info' || fail "$dll.debug holds no debug information"
  echo "$dll: stripped, debug information in $(basename "$dll").debug"
done
