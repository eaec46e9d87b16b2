"""The wheel as users install it: into a fresh virtual environment (with the
system's packages, for numpy) by pip, offline, then imported there. The test
stage names the wheel it built in OSTREVAN_WHEEL; without it this skips."""
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest
import zarr

from blocks import random_block

WHEEL = os.environ.get("OSTREVAN_WHEEL")
pytestmark = pytest.mark.skipif(not WHEEL, reason="OSTREVAN_WHEEL names no wheel to install")

# Run in the environment: opens the Zarr array without importing ostrevan
# first, so numcodecs must find the codec through the wheel's entry point.
CHECK = """
import pathlib, sys
import numpy as np, zarr
array = zarr.open(sys.argv[1], mode="r")
expected = np.load(sys.argv[2])
assert type(array.compressor).__module__ == "ostrevan.numcodecs", type(array.compressor)
assert np.array_equal(array[:], expected)
import ostrevan
package = pathlib.Path(ostrevan.__file__).parent
assert package.is_relative_to(sys.prefix), package
assert (package / "py.typed").is_file() and (package / "_codec.pyi").is_file()
stream = ostrevan.compress(expected)
assert np.array_equal(ostrevan.decompress_samples(stream, expected.shape[1], expected.shape[0]), expected)
import h5py, ostrevan.hdf5
assert pathlib.Path(ostrevan.hdf5.PLUGIN_PATH) == package / "hdf5_plugin"
with h5py.File(sys.argv[3], "w") as f:
    f.create_dataset("eeg", data=expected, chunks=(300, 8), **ostrevan.hdf5.Ostrevan())
print(ostrevan.__version__)
print(ostrevan.hdf5.PLUGIN_PATH)
"""


def test_wheel_installs_and_imports_in_a_fresh_environment(tmp_path):
    from ostrevan.numcodecs import Ostrevan

    samples = random_block(np.random.default_rng(3), 1000, 8, spread=50)
    zarr.save_array(str(tmp_path / "samples.zarr"), samples, chunks=(300, 8), compressor=Ostrevan())
    np.save(tmp_path / "samples.npy", samples)

    environment = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(environment)], check=True)
    python = str(environment / "bin" / "python")
    # Nothing of the build tree: the environment sees only what pip installed.
    env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--quiet", "--disable-pip-version-check", WHEEL],
                   check=True, env=env, cwd=tmp_path)
    checked = subprocess.run([python, "-c", CHECK, str(tmp_path / "samples.zarr"), str(tmp_path / "samples.npy"),
                              str(tmp_path / "samples.h5")], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert checked.returncode == 0, checked.stderr
    import ostrevan
    version, plugin_path = checked.stdout.split()
    assert version == ostrevan.__version__

    # h5dump finds the installed plugin through HDF5_PLUGIN_PATH alone.
    if shutil.which("h5dump"):
        dumped = tmp_path / "samples.bin"
        subprocess.run(["h5dump", "-d", "/eeg", "-b", "LE", "-o", str(dumped), str(tmp_path / "samples.h5")],
                       env={"PATH": os.environ["PATH"], "HDF5_PLUGIN_PATH": plugin_path}, check=True,
                       capture_output=True)
        assert np.array_equal(np.fromfile(dumped, dtype="<i2"), samples.ravel())
