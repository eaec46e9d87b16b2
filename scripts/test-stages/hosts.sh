#!/usr/bin/env bash
# Every host binding shipped in hosts/, compiled and run as a user would,
# against libostrevan.so.1 of the native build: C# with mono (through
# ostrevan.config's dllmap), Free Pascal, Octave through the MEX gateway
# built with mkoctfile, and ctypes with Debian's python3. Each host
# (tests/hosts/) packs the recording cut in tests/data/ block by block and
# decodes every stream to values and to samples; its three outputs must equal,
# byte for byte, what the C++ API gives (host_reference), and its table of
# checked-call errors must be the expected one. Under a minute on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh
root=$PWD

bash scripts/install-deps.sh all
build_preset native -- ostrevan host_reference >/dev/null

library_dir=$root/build/native/bin
recording=$root/tests/data/eeg-64ch-160hz-4s.i16
version=$(sed -n 's/^project(Ostrevan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$root/build/hosts
rm -rf "$work"
mkdir -p "$work"/{reference,csharp,pascal,octave,python}
"$library_dir/host_reference" "$recording" "$work/reference" >/dev/null
export LD_LIBRARY_PATH=$library_dir

echo "-- C# (mono)" >&2
mcs -warnaserror+ -out:"$work/csharp/HostTest.exe" tests/hosts/HostTest.cs hosts/csharp/Ostrevan.cs
cp hosts/csharp/ostrevan.config "$work/csharp/HostTest.exe.config"
mono "$work/csharp/HostTest.exe" "$recording" "$work/csharp" >"$work/csharp/report.txt"

echo "-- Free Pascal" >&2
fpc -O2 -Sew -vw -FU"$work/pascal" -Fuhosts/pascal -Fl"$library_dir" -o"$work/pascal/host_test" \
  tests/hosts/host_test.pas >"$work/pascal/build.log" || { cat "$work/pascal/build.log" >&2; exit 1; }
"$work/pascal/host_test" "$recording" "$work/pascal" >"$work/pascal/report.txt"
# The Windows branches, compiled as a unit here: never linked or run.
mkdir -p "$work/pascal/windows"
fpc -Sew -vw -dMSWINDOWS -FU"$work/pascal/windows" hosts/pascal/ostrevan.pas >"$work/pascal/windows/build.log" ||
  { cat "$work/pascal/windows/build.log" >&2; exit 1; }

echo "-- Octave (MEX gateway)" >&2
CFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror" mkoctfile --mex -Iinclude hosts/matlab/ostrevan_mex.c -L"$library_dir" -lostrevan -o "$work/octave/ostrevan_mex.mex"
octave --no-gui --norc --quiet --path "$work/octave" --path hosts/matlab --path tests/hosts \
  --eval "host_test $recording $work/octave" >"$work/octave/report.txt"

echo "-- Python (ctypes)" >&2
/usr/bin/python3 tests/hosts/host_test.py "$library_dir/libostrevan.so.1" "$recording" "$work/python" \
  >"$work/python/report.txt"

failed=0
for host in csharp pascal octave python; do
  for output in streams values samples; do
    cmp "$work/reference/$output.bin" "$work/$host/$output.bin" || failed=1
  done
  grep -qx "version $version.*" "$work/$host/report.txt" || { echo "$host: not version $version" >&2; failed=1; }
done
# The bindings' tables: the expected status for each case, and each status's
# sentence the same in every host.
for host in csharp pascal python; do
  grep -v '^version ' "$work/$host/report.txt" | sed -E 's/^([^:]+: [0-9]+) .*/\1/' |
    diff -u tests/hosts/checked_errors.txt - || { echo "$host: the checked-call errors differ" >&2; failed=1; }
  cmp -s "$work/csharp/report.txt" "$work/$host/report.txt" ||
    { echo "$host: the statuses' sentences differ from C#'s" >&2; failed=1; }
done
# The gateway's: each error's identifier.
grep -v '^version ' "$work/octave/report.txt" | sed -E 's/ \(.*\)$//' | diff -u tests/hosts/mex_errors.txt - ||
  { echo "octave: the errors differ" >&2; failed=1; }
# docs/HOSTS.md prints each binding as it is in hosts/, and the MATLAB
# example as the Octave host runs it.
/usr/bin/python3 - <<'PYTHON' || failed=1
import re, sys
page = open("docs/HOSTS.md").read()
included = re.findall(r"<!-- ((?:hosts|tests)/\S+) -->\n```\w+\n(.*?)```\n", page, re.S)
stale = [path for path, text in included
         if (open(path).read() != text if path.startswith("hosts/")
             else not all(line.strip() in open(path).read() for line in text.splitlines()))]
for path in stale:
    print("docs/HOSTS.md: its copy from %s differs from the file" % path, file=sys.stderr)
sys.exit(1 if stale or len(included) != 5 else 0)
PYTHON
[ "$failed" -eq 0 ] && echo "every host gave the C++ API's streams, values and samples, and the expected errors" >&2
exit "$failed"
