"""Uses of the package as a typed program writes them; test_stubs has mypy
check it against the stubs. Not run."""
from typing import Optional, Tuple

import numpy as np
import numpy.typing as npt

import ostrevan
from ostrevan.numcodecs import Ostrevan

samples: npt.NDArray[np.int16] = np.zeros((3, 2), dtype=np.int16)
stream: bytes = ostrevan.compress(samples, offsets=[1, 2])
both: Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]] = ostrevan.decompress(stream, 2, 3, scales=[1.0, 0.5])
plain: npt.NDArray[np.float64] = ostrevan.decompress(stream, 2, 3, magnitude=False)
back: npt.NDArray[np.int16] = ostrevan.decompress_samples(bytearray(stream), channels=2, frames=3, out=samples)
with ostrevan.File("typed.osr", "w", channels=2, frames_per_block=3, scales=[1e-7, 1e-7]) as writer:
    writer.append(samples)
with ostrevan.File("typed.osr") as reader:
    blocks = [block.sum() for block in reader]
    volts: npt.NDArray[np.float64] = reader.read_values()
    with_magnitude: Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]] = reader.read_values(0, magnitude=True)
    rate: Optional[float] = reader.sample_rate
    count: int = len(reader) + reader.frame_count
try:
    ostrevan.decompress(b"", 1, 1)
except ostrevan.CodecError as error:
    status: str = error.status
except ostrevan.RecordingError as fault:
    block: Optional[int] = fault.block
codec = Ostrevan()
