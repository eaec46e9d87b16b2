from typing import Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
LARGEST_COUNT: int

class CodecError(ValueError):
    status: str

# Anything with the buffer protocol: bytes, bytearray, memoryview, numpy arrays.
Buffer = Union[bytes, bytearray, memoryview, npt.NDArray[np.generic]]

def compress(samples: Union[npt.NDArray[np.int16], memoryview],
             offsets: Optional[npt.ArrayLike] = None) -> bytes: ...
@overload
def decompress(stream: Buffer, channels: int, frames: int, scales: Optional[npt.ArrayLike] = None,
               magnitude: Literal[True] = True, out: Optional[npt.NDArray[np.float64]] = None
               ) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@overload
def decompress(stream: Buffer, channels: int, frames: int, scales: Optional[npt.ArrayLike] = None, *,
               magnitude: Literal[False], out: Optional[npt.NDArray[np.float64]] = None
               ) -> npt.NDArray[np.float64]: ...
@overload
def decompress(stream: Buffer, channels: int, frames: int, scales: Optional[npt.ArrayLike],
               magnitude: Literal[False], out: Optional[npt.NDArray[np.float64]] = None
               ) -> npt.NDArray[np.float64]: ...
def decompress_samples(stream: Buffer, channels: int, frames: int, offsets: Optional[npt.ArrayLike] = None,
                       out: Optional[npt.NDArray[np.int16]] = None) -> npt.NDArray[np.int16]: ...
