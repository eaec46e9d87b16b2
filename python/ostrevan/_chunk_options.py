"""The options that both writers of chunks take, the numcodecs codec and the
HDF5 filter, checked in one place so that both refuse the same values with
the same words."""
from typing import Optional


def check_chunk_options(channel_axis: int, compact: bool, compact_level: Optional[int]) -> None:
    if channel_axis not in (0, 1):
        raise ValueError(f"channel_axis must be 0, (channels, frames), or 1, (frames, channels), "
                         f"not {channel_axis!r}")
    if compact_level is not None and not compact:
        raise ValueError("compact_level needs compact=True")
    if compact_level is not None and not 1 <= compact_level <= 19:
        raise ValueError(f"compact_level must be in 1..19, not {compact_level!r}")
