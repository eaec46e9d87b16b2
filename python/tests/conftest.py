"""Fixtures for the Python package's tests. They run against whichever
ostrevan is importable: the build tree's (PYTHONPATH=<build>/python, as the
test stage sets it) or an installed one."""
import pathlib

import numpy as np
import pytest

PROJECT = pathlib.Path(__file__).resolve().parents[2]
RECORDING_CHANNELS = 64
# The real recording beside the project; the tests that need it skip without it.
RECORDING_PATH = PROJECT.parent / "shared" / "data" / "eeg-64ch-160hz.i16"
# Its first seconds, kept in the repository.
EXCERPT_PATH = PROJECT / "tests" / "data" / "eeg-64ch-160hz-4s.i16"


@pytest.fixture(scope="session")
def recording_path():
    """A file of the real recording: the whole one beside the project, or
    else its first seconds in the repository."""
    for path in (RECORDING_PATH, EXCERPT_PATH):
        if path.exists():
            return path
    pytest.skip(f"neither {RECORDING_PATH} nor {EXCERPT_PATH} is there")


@pytest.fixture(scope="session")
def recording(recording_path):
    """The real 64-channel recording as int16 of shape (frames, 64)."""
    return np.fromfile(recording_path, dtype="<i2").reshape(-1, RECORDING_CHANNELS)


@pytest.fixture
def rng():
    return np.random.default_rng(20261218)
