#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, skipping
# whatever is already there. Runs as root (or through sudo when it is at hand).
#   scripts/install-deps.sh            the native build and its tests
#   scripts/install-deps.sh windows    also the MinGW cross compilers, Wine, and the
#                                      LLVM tools for the MSVC-format import
#                                      libraries and the MSVC-built test hosts
#   scripts/install-deps.sh all        everything, benchmarks and fuzzing included
set -euo pipefail

want=${1:-native}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(cmake g++ pkg-config libgtest-dev libcli11-dev libxxhash-dev libzstd-dev python3 python3-xxhash
          libedf-dev)
case "$want" in
  native|windows|all) ;;
  *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac
if [ "$want" != native ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
             binutils-mingw-w64-x86-64 wine wine32:i386 wine64 zip unzip clang lld llvm)
fi
if [ "$want" = all ]; then
  packages+=(libbenchmark-dev liblz4-dev libzstd-dev libblosc-dev liblzma-dev libflac-dev clang-14 libclang-rt-14-dev valgrind clang-format-14
             flac zstd python3-numpy)
  # The command-line compressors that scripts/bench-recording.sh times the
  # command against, and Blosc, the C library that scripts/bench.sh does.
  packages+=(lz4 pigz libblosc-dev)
  # The Python package: its build, its tests, and the wheel in a fresh venv.
  packages+=(python3-dev python3-pybind11 pybind11-dev python3-setuptools python3-wheel
             python3-build python3-pytest python3-numcodecs python3-entrypoints python3-zarr python3-dask
             python3-distributed python3-mne python3-venv python3-pip python3-mypy)
  # The HDF5 filter plugin, built against Debian's HDF5, and what its tests
  # read and write with: h5py, h5dump (hdf5-tools) and hdmf (NWB's layer).
  packages+=(libhdf5-dev hdf5-tools python3-h5py python3-hdmf)
  # The host bindings' compilers and runtimes (the hosts stage).
  packages+=(mono-complete fp-compiler octave liboctave-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
