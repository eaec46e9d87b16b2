"""The Python host as a user writes it over hosts/python/ostrevan_ctypes.py:
packs the recording cut block by block, decodes every stream to values and
to samples, writes the three for the comparison with the C++ API, and runs
the table of checked-call errors (tests/hosts/README.md).

    python3 host_test.py LIBRARY RECORDING OUTPUT_DIRECTORY
"""
import ctypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "hosts", "python"))
import ostrevan_ctypes  # noqa: E402

CHANNEL_COUNT, FRAME_COUNT = 64, 160
SAMPLE_COUNT = CHANNEL_COUNT * FRAME_COUNT
VALUE_COUNT = (CHANNEL_COUNT + 1) * FRAME_COUNT


def main():
    library = ostrevan_ctypes.load(sys.argv[1])
    with open(sys.argv[2], "rb") as file:
        recording = file.read()
    output = sys.argv[3]
    scales = (ctypes.c_float * CHANNEL_COUNT)(*[(k + 1) / 32 for k in range(CHANNEL_COUNT)])
    first_stream = None
    with open(os.path.join(output, "streams.bin"), "wb") as streams, \
            open(os.path.join(output, "values.bin"), "wb") as values, \
            open(os.path.join(output, "samples.bin"), "wb") as samples:
        for block in range(len(recording) // (2 * SAMPLE_COUNT)):
            block_bytes = recording[block * 2 * SAMPLE_COUNT:(block + 1) * 2 * SAMPLE_COUNT]
            block_samples = (ctypes.c_short * SAMPLE_COUNT).from_buffer_copy(block_bytes)
            offsets = (ctypes.c_short * CHANNEL_COUNT)(*block_samples[:CHANNEL_COUNT])  # the first frame

            bound = library.ostrevan_stream_bound(CHANNEL_COUNT, FRAME_COUNT)
            stream = (ctypes.c_ubyte * bound)()
            size = ctypes.c_size_t()
            ostrevan_ctypes.check(library, library.ostrevan_compress_checked(
                CHANNEL_COUNT, FRAME_COUNT, block_samples, SAMPLE_COUNT, 1, CHANNEL_COUNT, offsets,
                CHANNEL_COUNT, stream, bound, ctypes.byref(size)))
            stream = (ctypes.c_ubyte * size.value).from_buffer_copy(bytes(stream)[:size.value])
            if first_stream is None:
                first_stream = stream
            streams.write(bytes(stream))

            decoded = (ctypes.c_double * VALUE_COUNT)()
            ostrevan_ctypes.check(library, library.ostrevan_decompress_values(
                CHANNEL_COUNT, FRAME_COUNT, stream, len(stream), scales, CHANNEL_COUNT, decoded, VALUE_COUNT, 1))
            values.write(bytes(decoded))

            restored = (ctypes.c_short * SAMPLE_COUNT)()
            ostrevan_ctypes.check(library, library.ostrevan_decompress_samples(
                CHANNEL_COUNT, FRAME_COUNT, stream, len(stream), offsets, CHANNEL_COUNT, restored, SAMPLE_COUNT,
                1, CHANNEL_COUNT))
            samples.write(bytes(restored))
    print("version %s %d" % (library.ostrevan_version().decode(), library.ostrevan_version_number()))
    return 0 if checked_errors(library, first_stream, offsets, scales) else 1


def checked_errors(library, stream, offsets, scales):
    """Each case's status, through check() as a host's error path sees it."""
    input_samples = (ctypes.c_short * SAMPLE_COUNT)()
    output = (ctypes.c_ubyte * library.ostrevan_stream_bound(CHANNEL_COUNT, FRAME_COUNT))()
    values = (ctypes.c_double * VALUE_COUNT)()
    samples = (ctypes.c_short * SAMPLE_COUNT)()
    size = ctypes.byref(ctypes.c_size_t())
    short = len(stream) - 1
    K, F, N = CHANNEL_COUNT, FRAME_COUNT, SAMPLE_COUNT
    cases = [
        ("compress, samples null", library.ostrevan_compress_checked,
         (K, F, None, N, 1, K, None, 0, output, len(output), size)),
        ("compress, 0 channels", library.ostrevan_compress_checked,
         (0, F, input_samples, N, 1, K, None, 0, output, len(output), size)),
        ("compress, 32768 frames", library.ostrevan_compress_checked,
         (K, 32768, input_samples, N, 1, K, None, 0, output, len(output), size)),
        ("compress, strides overlap", library.ostrevan_compress_checked,
         (K, F, input_samples, N, 1, 1, None, 0, output, len(output), size)),
        ("compress, samples one short", library.ostrevan_compress_checked,
         (K, F, input_samples, N - 1, 1, K, None, 0, output, len(output), size)),
        ("compress, stream capacity 16", library.ostrevan_compress_checked,
         (K, F, input_samples, N, 1, K, None, 0, output, 16, size)),
        ("measure, stream one byte short", library.ostrevan_measure_stream, (K, F, stream, short, size)),
        ("values, one value short", library.ostrevan_decompress_values,
         (K, F, stream, len(stream), scales, K, values, VALUE_COUNT - 1, 1)),
        ("values, scales one short", library.ostrevan_decompress_values,
         (K, F, stream, len(stream), scales, K - 1, values, VALUE_COUNT, 1)),
        ("values, stream one byte short", library.ostrevan_decompress_values,
         (K, F, stream, short, scales, K, values, VALUE_COUNT, 1)),
        ("samples, offsets one short", library.ostrevan_decompress_samples,
         (K, F, stream, len(stream), offsets, K - 1, samples, N, 1, K)),
        ("samples, stream one byte short", library.ostrevan_decompress_samples,
         (K, F, stream, short, offsets, K, samples, N, 1, K)),
    ]
    sound = True
    for name, function, arguments in cases:
        try:
            ostrevan_ctypes.check(library, function(*arguments))
            print("%s: 0 accepted" % name)
            sound = False
        except ostrevan_ctypes.OstrevanError as error:
            print("%s: %d %s" % (name, error.status, error))
    return sound


if __name__ == "__main__":
    sys.exit(main())
