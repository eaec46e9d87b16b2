#!/usr/bin/env bash
# The Python package with Debian's python3: its compiled module and the HDF5
# filter plugin in the shared native build, its sdist and the wheel built
# from that sdist (offline, by python/setup.py over the project's CMake
# build), then its tests with pytest against the native build's module, once
# on each coding path this processor has; among them, the plugin is loaded by
# h5py and by h5dump. The wheel's test installs it by pip into a fresh virtual
# environment and imports it there.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh
root=$PWD
python=/usr/bin/python3

bash scripts/install-deps.sh all

build_preset native -DOSTREVAN_BUILD_PYTHON=ON -DOSTREVAN_BUILD_HDF5_FILTER=ON -DPython_EXECUTABLE=$python -- \
  ostrevan_python h5ostrevan

dist=$root/build/python-dist
rm -rf "$dist" python/build
log=$root/build/python-wheel.log
if ! (cd python && OSTREVAN_BUILD_JOBS=$jobs "$python" -m build --no-isolation --outdir "$dist" .) >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
wheels=("$dist"/ostrevan-*.whl)

pytest_status() {
  local status=0
  "$@" || status=$?
  # pytest's 5 means it collected nothing: that is a fault here, not a pass.
  [ "$status" -ne 5 ] || echo "pytest found no tests in python/tests" >&2
  return "$status"
}
export PYTHONPATH=$root/build/native/python
pytest_status env OSTREVAN_WHEEL="${wheels[0]}" "$python" -m pytest -p no:cacheprovider -q -rs \
  python/tests/test_installed_wheel.py
on_each_path native pytest_status "$python" -m pytest -p no:cacheprovider -q -rs python/tests \
  --ignore=python/tests/test_installed_wheel.py
