#!/usr/bin/env bash
# The host kit as users receive it: for the native library and both DLLs,
# install to a prefix, build the consumer project in tests/consumer against it
# with find_package(Ostrevan) (MinGW builds linking through the import library
# and running under Wine), and check that
#   - the programs bind the DLL's exports _compress@24 and _decompress@20,
#     the checked host the header's names in libostrevan-1.dll,
#   - all three builds write the same stream bytes and the same double bits,
#   - the Python example round-trips with Debian's python3 from the prefix,
#   - pkg-config finds the native library,
#   - the header compiles under clang as C89 and C++ too,
#   - each Windows ZIP holds exactly the files that docs/HOSTS.md lists.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh
root=$PWD

bash scripts/install-deps.sh all
wineboot --init

presets=(native win32 win64)
for preset in "${presets[@]}"; do
  echo "-- $preset: build, install, consumer project" >&2
  build_preset "$preset" >/dev/null
  prefix=$root/build/$preset-prefix
  consumer=$root/build/$preset-consumer
  rm -rf "$prefix" "$consumer"
  holding_build "$preset" cmake --install "build/$preset" --prefix "$prefix" >/dev/null
  # A cross build searches only its target's root, so it is pointed at the
  # package itself.
  case "$preset" in
    native) where=(-DCMAKE_PREFIX_PATH="$prefix") ;;
    win32) where=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DOstrevan_DIR="$prefix/lib/cmake/Ostrevan") ;;
    win64) where=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DOstrevan_DIR="$prefix/lib/cmake/Ostrevan") ;;
  esac
  cmake -S tests/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=Release "${where[@]}" >/dev/null
  cmake --build "$consumer" --parallel "$jobs" >/dev/null
  ctest --test-dir "$consumer" --output-on-failure >/dev/null
done

echo "-- the consumer's programs import the decorated names from Ostrevan.dll, the checked host the header's from libostrevan-1.dll" >&2
for preset in win32 win64; do
  objdump=i686-w64-mingw32-objdump
  [ "$preset" = win64 ] && objdump=x86_64-w64-mingw32-objdump
  for program in linked_host decoded_bits; do
    imports=$("$objdump" -p "build/$preset-consumer/$program.exe" |
      awk '/DLL Name:/ { dll = $3 } dll == "Ostrevan.dll" && $3 ~ /@/ { print $3 }' | sort | tr '\n' ' ')
    if [ "$imports" != "_compress@24 _decompress@20 " ]; then
      echo "$preset $program.exe imports '$imports' from Ostrevan.dll" >&2
      exit 1
    fi
  done
  # The checked host binds the header's names in libostrevan-1.dll.
  imports=$("$objdump" -p "build/$preset-consumer/checked_host.exe" |
    awk '/DLL Name:/ { dll = $3 } dll == "libostrevan-1.dll" && $3 ~ /^ostrevan_/ { print $3 }' | sort | tr '\n' ' ')
  if [ "$imports" != "ostrevan_compress_checked ostrevan_decompress ostrevan_decompress_samples ostrevan_decompress_values ostrevan_status_text ostrevan_stream_bound ostrevan_version " ]; then
    echo "$preset checked_host.exe imports '$imports' from libostrevan-1.dll" >&2
    exit 1
  fi
done

echo "-- the same stream bytes and double bits from all three builds" >&2
for preset in win32 win64; do
  if ! cmp "build/native-consumer/decoded_bits.txt" "build/$preset-consumer/decoded_bits.txt"; then
    diff "build/native-consumer/decoded_bits.txt" "build/$preset-consumer/decoded_bits.txt" | head -20 >&2
    exit 1
  fi
done

echo "-- the installed Python example with Debian's python3" >&2
native_prefix=$root/build/native-prefix
libdir=$(cd "$native_prefix" && dirname "$(find . -name libostrevan.so.1)")
/usr/bin/python3 "$native_prefix/share/doc/Ostrevan/examples/ctypes_host.py" \
  "$native_prefix/$libdir/libostrevan.so.1" >/dev/null

echo "-- pkg-config" >&2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for host in linked_host checked_host; do
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror "examples/$host.c" -o "$scratch/$host" \
    $(PKG_CONFIG_PATH="$native_prefix/$libdir/pkgconfig" pkg-config --cflags --libs ostrevan) -lm
  LD_LIBRARY_PATH="$native_prefix/$libdir" "$scratch/$host" >/dev/null
done

echo "-- the header under clang" >&2
clang-14 -x c -std=c89 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -Iinclude tests/host/header_compiles.c
clang-14 -x c++ -std=c++98 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -Iinclude tests/host/header_compiles.cpp
clang-14 -x c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -Iinclude tests/host/header_compiles.cpp

echo "-- the Windows ZIP bundles hold what docs/HOSTS.md lists" >&2
sed -n '/<!-- windows-bundle:begin -->/,/<!-- windows-bundle:end -->/p' docs/HOSTS.md |
  grep -E '^[A-Za-z]' >"$scratch/listed-with-notes"
[ -s "$scratch/listed-with-notes" ] || { echo "docs/HOSTS.md lists no bundle contents" >&2; exit 1; }
version=$(sed -n 's/^project(Ostrevan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  # A line noted "(64-bit bundle only)" is in the win64 bundle alone.
  if [ "$preset" = win32 ]; then
    grep -v '(64-bit bundle only)' "$scratch/listed-with-notes"
  else
    cat "$scratch/listed-with-notes"
  fi | sed 's/ .*//' | sort >"$scratch/listed"
  holding_build "$preset" cmake --build --preset "$preset" --target package >/dev/null
  bundle=build/$preset/Ostrevan-$version-$preset.zip
  unzip -Z1 "$bundle" | grep -v '/$' | sed "s|^Ostrevan-$version-$preset/||" | sort >"$scratch/zipped"
  if ! diff "$scratch/listed" "$scratch/zipped" >&2; then
    echo "$bundle differs from the list in docs/HOSTS.md (< HOSTS.md, > ZIP)" >&2
    exit 1
  fi
done
echo "host kit: all checks passed" >&2
