/* ostrevan.h: the C interface of Ostrevan, the library in libostrevan-1.dll
 * and Ostrevan.dll (32-bit and 64-bit Windows) and libostrevan.so.1 (Linux).
 *
 * Ostrevan packs a block of multi-channel signed 16-bit samples into a
 * compact delta stream and unpacks such a stream into scaled doubles or back
 * into the samples. A block is K channels (channel_count) of F values each
 * (frame_count), N = K x F samples in all. The stream carries no header,
 * count or length: keep the two counts and the stream's length with it,
 * because a stream makes sense only with the counts it was written with. The
 * stream's byte format is docs/FORMAT.md in the library's sources.
 *
 * Two sets of functions:
 *   - the checked calls (ostrevan_compress_checked, ostrevan_measure_stream,
 *     ostrevan_decompress_values, ostrevan_decompress_samples, with
 *     ostrevan_stream_bound, ostrevan_status_text and the version): every
 *     buffer comes with its length, every count is checked, samples are taken
 *     and given in whatever layout the host holds them (interleaved or
 *     channel after channel, C or Fortran order, with gaps), and each returns
 *     a status. Use them for every stream that the host did not just write
 *     itself: from a file, a socket, another process.
 *   - the plain calls (ostrevan_compress, ostrevan_decompress), which return
 *     nothing and check nothing: the sizes of their buffers are the caller's
 *     to provide, and a stream that ends early is read past its end.
 *
 * Where each is exported:
 *   libostrevan-1.dll  every function below, under the names below; on 32-bit
 *                      Windows stdcall, without decoration in the export
 *                      table ("ostrevan_compress_checked"). Import libraries:
 *                      libostrevan-1.lib (MSVC), libostrevan-1.dll.a (MinGW).
 *   Ostrevan.dll       the two plain calls only, as "_compress@24" and
 *                      "_decompress@20", on 32 and 64 bits; the import
 *                      libraries (Ostrevan.lib for MSVC, libOstrevan.dll.a for
 *                      MinGW) map the names below onto those exports.
 *   libostrevan.so.1   every function below, under the names below.
 *
 * Every function is reentrant: it shares nothing, locks nothing, allocates
 * nothing and keeps nothing between calls, so any number of threads may call
 * at once as long as no two calls write to the same buffer. No set-up or
 * tear-down call exists. Working space is on the calling thread's stack,
 * measured: at most 34 KiB for compressing, at most 28 KiB for decompressing
 * and at most 76 KiB for decompressing to samples (ostrevan_decompress_samples
 * gathers whole channels there, to write them out frame by frame). The
 * decoders run under the default floating-point environment whatever the
 * caller's, and leave the caller's as they found it.
 *
 * This header is plain C89 and uses only built-in types and size_t (short is
 * 16 bits and int 32 bits on every platform the library is built for). */
#ifndef OSTREVAN_H
#define OSTREVAN_H

#include <stddef.h>

/* The version of this header; ostrevan_version() and
 * ostrevan_version_number() give the loaded library's. */
#define OSTREVAN_VERSION_MAJOR 1
#define OSTREVAN_VERSION_MINOR 0
#define OSTREVAN_VERSION_PATCH 0
#define OSTREVAN_VERSION_STRING "1.0.0"
/* major x 10000 + minor x 100 + patch: 10000 for 1.0.0. */
#define OSTREVAN_VERSION_NUMBER \
  (OSTREVAN_VERSION_MAJOR * 10000 + OSTREVAN_VERSION_MINOR * 100 + OSTREVAN_VERSION_PATCH)

#if defined(_WIN32) && !defined(_WIN64)
#define OSTREVAN_CALL __stdcall
#else
#define OSTREVAN_CALL
#endif

/* No function throws; C++11 and later callers are told so. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define OSTREVAN_NOEXCEPT noexcept
#else
#define OSTREVAN_NOEXCEPT
#endif

/* The least number of bytes that `packed` must hold for ostrevan_compress:
 * ostrevan_stream_bound(K, F), ceil(N / 2) code bytes and three extension
 * bytes for every sample, plus the one byte beyond the stream that the
 * reported length counts. Each count is read as ostrevan_compress reads it,
 * by its low 16 bits as a signed number, so that the macro and the function
 * agree on every int (65539 is 3 channels, -1 and 65535 are none). A constant
 * expression for constant counts; evaluates its arguments more than once; for
 * counts that are not positive it gives 1. */
#define OSTREVAN_COMPRESS_CAPACITY(channel_count, frame_count)                      \
  (OSTREVAN_COUNT_READ_(channel_count) > 0 && OSTREVAN_COUNT_READ_(frame_count) > 0 \
       ? ((unsigned long)OSTREVAN_COUNT_READ_(channel_count) *                      \
              (unsigned long)OSTREVAN_COUNT_READ_(frame_count) +                    \
          1) / 2 +                                                                  \
             3 * (unsigned long)OSTREVAN_COUNT_READ_(channel_count) *               \
                 (unsigned long)OSTREVAN_COUNT_READ_(frame_count) +                 \
             1                                                                      \
       : 1UL)
/* The low 16 bits of a count as a signed number, by arithmetic that C89 and
 * C++98 define for every int (a cast to short is implementation-defined). */
#define OSTREVAN_COUNT_READ_(count) ((long)(((unsigned)(count)&0xFFFFu) ^ 0x8000u) - 0x8000L)

/* MSVC hosts link Ostrevan.dll through Ostrevan.lib, whose entries carry the
 * DLL's export names: these directives have the linker take _compress@24 and
 * _decompress@20 for the header's names whenever nothing else defines them
 * (libostrevan-1.lib does, under the header's names). */
#if defined(_MSC_VER) && defined(_M_IX86)
#pragma comment(linker, "/alternatename:_ostrevan_compress@24=__compress@24")
#pragma comment(linker, "/alternatename:_ostrevan_decompress@20=__decompress@20")
#elif defined(_MSC_VER) && defined(_M_X64)
#pragma comment(linker, "/alternatename:ostrevan_compress=_compress@24")
#pragma comment(linker, "/alternatename:ostrevan_decompress=_decompress@20")
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The checked calls ----
 *
 * Every checked call takes its arguments in one order: the counts, then the
 * input, then the per-channel parameters, then the output.
 *
 * Counts come channels then frames, as int; each must lie in 1..32767, and
 * anything else (0, negative, 32768, 65696) is OSTREVAN_COUNT_OUT_OF_RANGE: a
 * count is never cut to 16 bits. Every buffer comes with its length in
 * elements of its own type.
 *
 * Samples lie where two strides, counted in samples (not bytes), put them:
 * the sample of channel k in frame f is samples[k * channel_stride + f *
 * frame_stride]. An interleaved (frames, channels) array in C order, frame
 * after frame, has channel_stride 1 and frame_stride K; a (channels, frames)
 * array in C order has channel_stride F and frame_stride 1 (Fortran order
 * swaps the two). Padding after each row, or between the samples, is a
 * larger stride; the elements between the samples are neither read nor
 * written. A layout is OSTREVAN_BAD_LAYOUT when it puts two samples in one
 * element: ignoring a dimension whose count is 1 (whose stride is then not
 * used, and may be anything), the smaller stride must be at least 1 and the
 * larger at least the smaller-stride dimension's count times the smaller
 * stride. sample_count must reach the last sample: at least
 * (K - 1) x channel_stride + (F - 1) x frame_stride + 1.
 *
 * Each returns one of the statuses below, found in this order: a null
 * pointer where data is needed, a count out of range, a bad layout, a buffer
 * too short for the counts, a stream that ends before its codes do. On any
 * status but OSTREVAN_OK nothing has been read or written outside the
 * lengths given, and the output holds no partial result: after a null
 * pointer, a bad count, a bad layout or a short buffer it is untouched; when
 * the stream is found too short, the values (or samples) that the counts call
 * for are set to zero. Results that go out through a pointer (stream_size)
 * are 0 on every error. */
enum ostrevan_status {
  OSTREVAN_OK = 0,
  OSTREVAN_STREAM_TOO_SHORT = 1,   /* the stream ends before the codes of these counts do */
  OSTREVAN_COUNT_OUT_OF_RANGE = 2, /* a count is outside 1..32767 */
  OSTREVAN_BUFFER_TOO_SMALL = 3,   /* an output or input buffer is shorter than the counts need */
  OSTREVAN_NULL_POINTER = 4,       /* a pointer that must point at data is null */
  OSTREVAN_BAD_LAYOUT = 5          /* the strides put two samples in one element */
};

/* A fixed English sentence for a status ("ok" for OSTREVAN_OK), never null;
 * "unknown status" for any other value. The text lives as long as the
 * library is loaded. */
const char *OSTREVAN_CALL ostrevan_status_text(enum ostrevan_status status) OSTREVAN_NOEXCEPT;

/* The loaded library's version, as OSTREVAN_VERSION_STRING ("1.0.0") and
 * OSTREVAN_VERSION_NUMBER (10000) give this header's. */
const char *OSTREVAN_CALL ostrevan_version(void) OSTREVAN_NOEXCEPT;
int OSTREVAN_CALL ostrevan_version_number(void) OSTREVAN_NOEXCEPT;

/* The bound: the largest stream a block of these counts can give,
 * ceil(N / 2) + 3 x N bytes, which is the stream_capacity that
 * ostrevan_compress_checked needs. 0 when a count is outside 1..32767.
 * (OSTREVAN_COMPRESS_CAPACITY, one byte more, is enough too.) */
size_t OSTREVAN_CALL ostrevan_stream_bound(int channel_count, int frame_count) OSTREVAN_NOEXCEPT;

/* Packs a block of samples in any layout into a stream, as ostrevan_compress
 * does for interleaved ones, and reports the stream's own length. The stream
 * is the same bytes whatever the layout.
 *
 *   channel_count, frame_count  K and F, each 1..32767.
 *   samples          sample_count values; the sample of channel k in frame f
 *                    at samples[k * channel_stride + f * frame_stride] (see
 *                    above). Only the K x F samples are read.
 *   channel_offsets  offset_count values, at least K; the offset of channel k
 *                    is subtracted, modulo 65536, from each of its samples.
 *                    With offset_count 0 every offset is 0 and
 *                    channel_offsets is not read (it may be null).
 *   stream           stream_capacity bytes, at least
 *                    ostrevan_stream_bound(K, F). Receives the stream;
 *                    nothing after it is written.
 *   stream_size      receives the stream's length in bytes (not plus one):
 *                    keep the first *stream_size bytes of `stream`. Exact for
 *                    every block, the largest included.
 *
 * Returns OSTREVAN_OK, or OSTREVAN_NULL_POINTER, OSTREVAN_COUNT_OUT_OF_RANGE,
 * OSTREVAN_BAD_LAYOUT or OSTREVAN_BUFFER_TOO_SMALL with nothing read or
 * written but a 0 in *stream_size (when stream_size is not null). */
enum ostrevan_status OSTREVAN_CALL ostrevan_compress_checked(
    int channel_count, int frame_count, const short *samples, size_t sample_count, size_t channel_stride,
    size_t frame_stride, const short *channel_offsets, size_t offset_count, unsigned char *stream,
    size_t stream_capacity, size_t *stream_size) OSTREVAN_NOEXCEPT;

/* Measures a stream: how many bytes its N = K x F codes occupy, which is the
 * stream's length, found without decoding it. Reads nothing outside the
 * stream_length bytes at `stream`; the bytes after the stream are not looked
 * at. OSTREVAN_STREAM_TOO_SHORT when the codes do not fit in them; *stream_size
 * is 0 on every error.
 *
 * A stream carries no counts of its own, so a stream measured (or decoded)
 * with counts other than its own is not an error any call can see: as long as
 * the bytes suffice, other counts give other values. */
enum ostrevan_status OSTREVAN_CALL ostrevan_measure_stream(int channel_count, int frame_count,
                                                           const unsigned char *stream, size_t stream_length,
                                                           size_t *stream_size) OSTREVAN_NOEXCEPT;

/* Unpacks a stream into planar scaled doubles, as ostrevan_decompress does,
 * and the magnitude row if asked for.
 *
 *   channel_count, frame_count  K and F, each 1..32767.
 *   stream           stream_length bytes holding the stream (and perhaps
 *                    more after it, which is not read).
 *   channel_scales   scale_count single-precision scales, at least K.
 *   values           value_count doubles: at least (K + 1) x F with the
 *                    magnitude row, K x F without. Element k * F + f receives
 *                    the value of channel k in frame f times channel_scales[k];
 *                    element K * F + f of the magnitude row, the square root
 *                    of the sum over the channels, in channel order, of the
 *                    squared scaled values of frame f. The row is zeroed here
 *                    first: what `values` holds on entry does not matter.
 *                    Elements after those the counts call for are not touched.
 *   magnitude_row    nonzero: write the magnitude row; 0: leave it out.
 *
 * The doubles are ostrevan_decompress's, bit for bit. */
enum ostrevan_status OSTREVAN_CALL ostrevan_decompress_values(int channel_count, int frame_count,
                                                              const unsigned char *stream,
                                                              size_t stream_length,
                                                              const float *channel_scales, size_t scale_count,
                                                              double *values, size_t value_count,
                                                              int magnitude_row) OSTREVAN_NOEXCEPT;

/* Unpacks a stream back into the samples exactly as they went into
 * ostrevan_compress_checked (its lossless inverse), in any layout.
 *
 *   channel_count, frame_count  K and F, each 1..32767.
 *   stream           stream_length bytes holding the stream.
 *   channel_offsets  offset_count values, at least K, added back modulo 65536;
 *                    with offset_count 0 every offset is 0 and
 *                    channel_offsets is not read (it may be null).
 *   samples          sample_count values; receives the sample of channel k in
 *                    frame f at samples[k * channel_stride + f * frame_stride]
 *                    (see above). The elements between the samples keep what
 *                    they held, even when the stream is found too short. */
enum ostrevan_status OSTREVAN_CALL ostrevan_decompress_samples(
    int channel_count, int frame_count, const unsigned char *stream, size_t stream_length,
    const short *channel_offsets, size_t offset_count, short *samples, size_t sample_count,
    size_t channel_stride, size_t frame_stride) OSTREVAN_NOEXCEPT;

/* ---- The plain calls ----
 *
 * Counts travel as int, a 32-bit argument slot, of which only the low 16 bits
 * are read, as a signed 16-bit value: 0x00010003 is taken as 3 and 0x0000FFFF
 * as -1. A count is therefore at most 32767. Note the two functions' count
 * orders differ, and neither checks anything. */

/* Packs a block of interleaved samples into a stream.
 *
 *   channel_count    K, the number of channels (low 16 bits read, signed).
 *   frame_count      F, the number of samples per channel (likewise).
 *   reported_length  receives the reported length: the bytes of the stream
 *                    plus one. Keep the first *reported_length - 1 bytes of
 *                    `packed`; the byte after them is counted but not written
 *                    and holds whatever the buffer held there.
 *   channel_offsets  K values; the offset of channel k is subtracted, modulo
 *                    65536, from each of its samples before coding.
 *   samples          K x F values, frame after frame: the sample of channel k
 *                    in frame f is samples[f * K + k].
 *   packed           receives the stream; holds at least
 *                    OSTREVAN_COMPRESS_CAPACITY(K, F) bytes.
 *
 * The reported length is an int: it is right for every stream shorter than
 * 2^31 - 1 bytes, and so for every block of at most 613,566,756 samples
 * (K x F; for instance 32767 channels of 18,725 frames), whatever its samples.
 * A larger block whose stream reaches 2^31 - 1 bytes (possible from about
 * 32767 x 18,726 samples, only where the buffers fit, on 64-bit platforms)
 * gets the length modulo 2^32 as a signed int, which is no length: use
 * ostrevan_compress_checked, which reports a size_t, for blocks that large.
 *
 * When K or F is zero or negative nothing is read, nothing is written to
 * `packed` and *reported_length becomes 1. */
void OSTREVAN_CALL ostrevan_compress(int channel_count, int frame_count, int *reported_length,
                                     const short *channel_offsets, const short *samples,
                                     unsigned char *packed) OSTREVAN_NOEXCEPT;

/* Unpacks a stream into planar scaled doubles and a magnitude row. Note that
 * the counts come in the opposite order to ostrevan_compress's.
 *
 *   packed          a whole stream written for these counts. Exactly the bytes
 *                   that its N = K x F codes occupy are read, not one more.
 *   frame_count     F (low 16 bits read, signed).
 *   channel_count   K (likewise); not negative.
 *   values          (K + 1) x F doubles. Element k * F + f receives the value
 *                   of channel k in frame f (its sample less its offset)
 *                   times channel_scales[k]. Row K, the magnitude row, must
 *                   hold zeros on entry: its element K * F + f is added to,
 *                   and ends as the square root of the sum over the channels,
 *                   in channel order, of the squared scaled values of frame f.
 *                   A negative value left there on entry ends as a NaN.
 *   channel_scales  K single-precision scales, widened exactly to double.
 *
 * Every product, square, sum and root is rounded to double on its own, under
 * the default rounding mode whatever the caller's, so the results are the
 * same bits on every platform. With F zero nothing is read or written; with K
 * zero the F elements of `values` are replaced by their square roots. */
void OSTREVAN_CALL ostrevan_decompress(const unsigned char *packed, int frame_count, int channel_count,
                                       double *values, const float *channel_scales) OSTREVAN_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OSTREVAN_H */
