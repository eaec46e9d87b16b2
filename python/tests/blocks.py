"""Blocks of samples that the tests pack."""
import numpy as np


def random_block(rng, frames, channels, spread=3000):
    """int16 samples of shape (frames, channels): a random walk whose steps
    reach every extension form."""
    steps = rng.integers(-spread, spread + 1, size=(frames, channels))
    return np.cumsum(steps, axis=0).astype(np.int16)
