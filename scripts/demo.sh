#!/usr/bin/env bash
# Builds Ostrevan.dll and runs a small Windows host under Wine that loads it
# by file name, packs a block and unpacks it again; then packs the same block
# with the native `ostrevan` command and lists its stream code by code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target load_by_name
cmake --preset native >/dev/null
cmake --build --preset native --target ostrevan_cli

echo "== build/win32/bin/Ostrevan.dll, loaded by examples/load_by_name.c under Wine" >&2
(cd build/win32/bin && WINEDEBUG=-all wine load_by_name.exe)

echo "== the same block through the ostrevan command (build/native/bin/ostrevan)" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two channels, three frames: (10, -5), (11, -4), (30, 200), little-endian.
tool=$(pwd)/build/native/bin/ostrevan
cd "$work"
printf '\x0a\x00\xfb\xff\x0b\x00\xfc\xff\x1e\x00\xc8\x00' > block.i16
"$tool" encode --channels 2 --frames 3 --offsets 10,-5 block.i16 block.ost
"$tool" inspect --channels 2 --frames 3 block.ost
