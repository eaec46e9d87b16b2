"""Ostrevan's C interface for Python through ctypes: copy this file beside the
program (it needs nothing but the standard library).

    import ostrevan_ctypes
    library = ostrevan_ctypes.load()          # or load("path/to/libostrevan.so.1")
    ostrevan_ctypes.check(library, library.ostrevan_compress_checked(...))

load() opens libostrevan-1.dll on Windows (stdcall on 32 bits, hence
WinDLL) and libostrevan.so.1 elsewhere, and declares every function's
argument and result types under the header's names, in its order: counts,
then the input, then the per-channel parameters, then the output. Lengths and
strides are size_t; strides count samples. Every checked call returns a
status; check() turns one into an OstrevanError carrying its sentence.
"""
import ctypes
import sys

OK, STREAM_TOO_SHORT, COUNT_OUT_OF_RANGE, BUFFER_TOO_SMALL, NULL_POINTER, BAD_LAYOUT = range(6)

_int = ctypes.c_int
_size = ctypes.c_size_t
_bytes = ctypes.POINTER(ctypes.c_ubyte)
_shorts = ctypes.POINTER(ctypes.c_short)
_floats = ctypes.POINTER(ctypes.c_float)
_doubles = ctypes.POINTER(ctypes.c_double)

SIGNATURES = {
    "ostrevan_status_text": (ctypes.c_char_p, [_int]),
    "ostrevan_version": (ctypes.c_char_p, []),
    "ostrevan_version_number": (_int, []),
    "ostrevan_stream_bound": (_size, [_int, _int]),
    "ostrevan_compress_checked": (_int, [_int, _int, _shorts, _size, _size, _size, _shorts, _size,
                                         _bytes, _size, ctypes.POINTER(_size)]),
    "ostrevan_measure_stream": (_int, [_int, _int, _bytes, _size, ctypes.POINTER(_size)]),
    "ostrevan_decompress_values": (_int, [_int, _int, _bytes, _size, _floats, _size, _doubles, _size, _int]),
    "ostrevan_decompress_samples": (_int, [_int, _int, _bytes, _size, _shorts, _size, _shorts, _size,
                                           _size, _size]),
    # The plain calls check nothing; frames first to decompress.
    "ostrevan_compress": (None, [_int, _int, ctypes.POINTER(_int), _shorts, _shorts, _bytes]),
    "ostrevan_decompress": (None, [_bytes, _int, _int, _doubles, _floats]),
}


class OstrevanError(Exception):
    """A checked call's status other than OK; str() is the library's sentence."""

    def __init__(self, library, status):
        super().__init__(library.ostrevan_status_text(status).decode())
        self.status = status


def load(path=None):
    """The library with every function's argument and result types declared."""
    if sys.platform == "win32":
        library = ctypes.WinDLL(path or "libostrevan-1.dll")
    else:
        library = ctypes.CDLL(path or "libostrevan.so.1")
    for name, (result, arguments) in SIGNATURES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def check(library, status):
    """Raises OstrevanError for any status but OK."""
    if status != OK:
        raise OstrevanError(library, status)
