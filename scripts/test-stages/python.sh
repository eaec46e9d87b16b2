#!/usr/bin/env bash
# The Python package with Debian's python3: builds its compiled module (the
# python preset) and its wheel (offline, from python/pyproject.toml), then runs
# its tests with pytest against the build tree; among them, the wheel is
# installed by pip into a fresh virtual environment and imported there, and
# the HDF5 filter plugin is loaded by h5py and by h5dump. About a minute on
# six cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
python=/usr/bin/python3

bash scripts/install-deps.sh all

cmake --preset python >/dev/null
cmake --build --preset python >/dev/null

dist=$root/build/python-dist
rm -rf "$dist" python/build
log=$root/build/python-wheel.log
if ! (cd python && OSTREVAN_BUILD_JOBS=6 "$python" -m build --no-isolation --wheel --outdir "$dist" .) >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
wheels=("$dist"/ostrevan-*.whl)

status=0
PYTHONPATH=$root/build/python/python OSTREVAN_WHEEL=${wheels[0]} \
  "$python" -m pytest -p no:cacheprovider -q -rs python/tests || status=$?
# pytest's 5 means it collected nothing: that is a fault here, not a pass.
[ "$status" -ne 5 ] || echo "pytest found no tests in python/tests" >&2
exit "$status"
