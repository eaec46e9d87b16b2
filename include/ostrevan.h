/* ostrevan.h: the C interface of Ostrevan, the library in Ostrevan.dll
 * (32-bit and 64-bit Windows) and libostrevan.so.1 (Linux).
 *
 * Ostrevan packs a block of multi-channel signed 16-bit samples into a
 * compact delta stream and unpacks such a stream into scaled doubles. A block
 * is K channels (channel_count) of F values each (frame_count), N = K x F
 * samples in all. The stream carries no header, count or length: keep the
 * two counts with it, because a stream makes sense only with the counts it
 * was written with. The stream's byte format is described at the top of
 * codec/packed_stream.h in the library's sources.
 *
 * Both functions return nothing and check nothing: the sizes of the buffers
 * below are the caller's to provide. Both are reentrant: they share nothing,
 * lock nothing, allocate nothing and keep nothing between calls, so any number
 * of threads may call them at once as long as no two calls write to the same
 * buffer. No set-up or tear-down call exists. Their working space is on the
 * calling thread's stack: about 33 KiB for ostrevan_compress and 5 KiB for
 * ostrevan_decompress.
 *
 * Counts travel as int, a 32-bit argument slot, of which only the low 16 bits
 * are read, as a signed 16-bit value: 0x00010003 is taken as 3 and 0x0000FFFF
 * as -1. A count is therefore at most 32767.
 *
 * On 32-bit Windows the functions use the stdcall convention and the DLL
 * exports them as "_compress@24" and "_decompress@20"; the import library maps
 * the names below onto those exports. Hosts that load the DLL by name bind
 * those two strings. The 64-bit DLL exports the same two strings. On Linux
 * the exported names are the ones below.
 *
 * This header is plain C89 and uses only built-in types (short is 16 bits and
 * int 32 bits on every platform the library is built for). */
#ifndef OSTREVAN_H
#define OSTREVAN_H

#if defined(_WIN32) && !defined(_WIN64)
#define OSTREVAN_CALL __stdcall
#else
#define OSTREVAN_CALL
#endif

/* Neither function throws; C++11 and later callers are told so. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define OSTREVAN_NOEXCEPT noexcept
#else
#define OSTREVAN_NOEXCEPT
#endif

/* The least number of bytes that `packed` must hold for ostrevan_compress:
 * ceil(N / 2) code bytes, three extension bytes for every sample, and the one
 * byte beyond the stream that the reported length counts. Each count is read
 * as the functions read it, by its low 16 bits as a signed number, so that
 * the macro and the function agree on every int (65539 is 3 channels, -1 and
 * 65535 are none). Evaluates its arguments more than once; for counts that
 * are not positive it gives 1. */
#define OSTREVAN_PACKED_CAPACITY(channel_count, frame_count)                               \
  (OSTREVAN_COUNT_READ_(channel_count) > 0 && OSTREVAN_COUNT_READ_(frame_count) > 0        \
       ? ((unsigned long)OSTREVAN_COUNT_READ_(channel_count) *                             \
              (unsigned long)OSTREVAN_COUNT_READ_(frame_count) + 1) / 2 +                  \
             3 * (unsigned long)OSTREVAN_COUNT_READ_(channel_count) *                      \
                 (unsigned long)OSTREVAN_COUNT_READ_(frame_count) + 1                      \
       : 1UL)
/* The low 16 bits of a count as a signed number, by arithmetic that C89 and
 * C++98 define for every int (a cast to short is implementation-defined). */
#define OSTREVAN_COUNT_READ_(count) ((long)(((unsigned)(count) & 0xFFFFu) ^ 0x8000u) - 0x8000L)

#ifdef __cplusplus
extern "C" {
#endif

/* Packs a block of interleaved samples into a stream.
 *
 *   channel_count    K, the number of channels (low 16 bits read, signed).
 *   frame_count      F, the number of samples per channel (likewise).
 *   packed_length    receives the reported length: the bytes of the stream
 *                    plus one. Keep the first *packed_length - 1 bytes of
 *                    `packed`; the byte after them is counted but not written
 *                    and holds whatever the buffer held there.
 *   channel_offsets  K values; the offset of channel k is subtracted, modulo
 *                    65536, from each of its samples before coding.
 *   samples          K x F values, frame after frame: the sample of channel k
 *                    in frame f is samples[f * K + k].
 *   packed           receives the stream; holds at least
 *                    OSTREVAN_PACKED_CAPACITY(K, F) bytes.
 *
 * When K or F is zero or negative nothing is read, nothing is written to
 * `packed` and *packed_length becomes 1. */
void OSTREVAN_CALL ostrevan_compress(int channel_count, int frame_count, int *packed_length,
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
