/* A host built as MSVC builds one, with no MinGW header or runtime: clang in
 * MSVC mode (i686- or x86_64-pc-windows-msvc), lld-link, and the import
 * libraries in MSVC's format that the library ships. It includes ostrevan.h,
 * calls the functions by the header's names and links with the linker's
 * default options (SafeSEH on 32 bits included); /entry and /nodefaultlib
 * only stand in for the C runtime it does without.
 *
 * Built twice:
 *   against Ostrevan.lib        the two plain calls, bound to _compress@24 and
 *                               _decompress@20 in Ostrevan.dll
 *   against libostrevan-1.lib   (OSTREVAN_HOST_CHECKED) the whole C interface
 *                               in libostrevan-1.dll
 * Prints "ok" and exits 0 when every check holds; otherwise names the first
 * that failed and exits 1. */
#include "ostrevan.h"

/* The few Windows functions it needs, declared here for want of windows.h. */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long handle);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The compiler's mark that floating point is used, which the C runtime
 * would otherwise define. */
int _fltused = 0;

static void print(const char *text) {
  unsigned long length = 0, written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void fail(const char *what) {
  print("msvc host: failed: ");
  print(what);
  print("\n");
  ExitProcess(1);
}

#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) fail(#condition); \
  } while (0)

/* The format's example: two channels of three frames. */
static const short kSamples[6] = {10, -5, 11, -4, 30, 200};
static const short kOffsets[2] = {10, -5};
static const float kScales[2] = {1.0f, 0.5f};
static const unsigned char kStream[7] = {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C};
static const double kValues[9] = {0, 1, 20, 0, 0.5, 102.5, 0, 1.118033988749895, 104.43299287102711};

static int same_bytes(const void *a, const void *b, size_t size) {
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  size_t i;
  for (i = 0; i < size; ++i)
    if (x[i] != y[i]) return 0;
  return 1;
}

static void check_plain_calls(void) {
  unsigned char packed[OSTREVAN_COMPRESS_CAPACITY(2, 3)];
  double values[9] = {0};
  int length = 0;
  ostrevan_compress(2, 3, &length, kOffsets, kSamples, packed);
  CHECK(length == 8);
  CHECK(same_bytes(packed, kStream, sizeof kStream));
  ostrevan_decompress(kStream, 3, 2, values, kScales);
  CHECK(same_bytes(values, kValues, sizeof kValues));
}

#ifdef OSTREVAN_HOST_CHECKED

#define CHANNELS 8
#define FRAMES 300
#define CODES (CHANNELS * FRAMES)

static short samples[CODES], decoded[CODES];
static short offsets[CHANNELS];
static float scales[CHANNELS];
static unsigned char packed[CODES / 2 + 3 * CODES];
static double values[CODES + FRAMES], plain_values[CODES + FRAMES], rows[CODES];

/* Samples whose steps need every form of the stream. */
static void make_block(void) {
  unsigned long state = 12345;
  int i;
  for (i = 0; i < CODES; ++i) {
    state = state * 1103515245ul + 12345ul;
    samples[i] = (short)(i % 4 == 0 ? (state >> 8) & 0xFFFF : (state >> 16) % 2000 - 1000 + (i % 3) * 5);
  }
  for (i = 0; i < CHANNELS; ++i) {
    offsets[i] = (short)(i * 1000 - 3000);
    scales[i] = 0.25f * (float)(i + 1);
  }
}

static void check_checked_calls(void) {
  size_t size = 0, measured = 0, i;
  CHECK(ostrevan_stream_bound(CHANNELS, FRAMES) == sizeof packed);
  CHECK(ostrevan_compress_checked(CHANNELS, FRAMES, samples, CODES, 1, CHANNELS, offsets, CHANNELS, packed,
                                  sizeof packed, &size) == OSTREVAN_OK);
  CHECK(size > 0 && size < sizeof packed);
  CHECK(ostrevan_measure_stream(CHANNELS, FRAMES, packed, sizeof packed, &measured) == OSTREVAN_OK);
  CHECK(measured == size);

  CHECK(ostrevan_decompress_samples(CHANNELS, FRAMES, packed, size, offsets, CHANNELS, decoded, CODES, 1,
                                    CHANNELS) == OSTREVAN_OK);
  CHECK(same_bytes(decoded, samples, sizeof samples));

  for (i = 0; i < CODES + FRAMES; ++i) values[i] = -1.0; /* the checked decoder zeroes the row itself */
  CHECK(ostrevan_decompress_values(CHANNELS, FRAMES, packed, size, scales, CHANNELS, values, CODES + FRAMES,
                                   1) == OSTREVAN_OK);
  ostrevan_decompress(packed, FRAMES, CHANNELS, plain_values, scales);
  CHECK(same_bytes(values, plain_values, sizeof values));
  CHECK(ostrevan_decompress_values(CHANNELS, FRAMES, packed, size, scales, CHANNELS, rows, CODES, 0) ==
        OSTREVAN_OK);
  CHECK(same_bytes(rows, plain_values, sizeof rows));

  /* Bad inputs, each with its status. */
  CHECK(ostrevan_compress_checked(0, FRAMES, samples, CODES, 1, 0, 0, 0, packed, sizeof packed, &size) ==
        OSTREVAN_COUNT_OUT_OF_RANGE);
  CHECK(size == 0);
  CHECK(ostrevan_compress_checked(65696, 1, samples, CODES, 1, 65696, 0, 0, packed, sizeof packed, &size) ==
        OSTREVAN_COUNT_OUT_OF_RANGE);
  CHECK(ostrevan_compress_checked(CHANNELS, FRAMES, samples, CODES, 1, CHANNELS, 0, 0, packed,
                                  sizeof packed - 1, &size) == OSTREVAN_BUFFER_TOO_SMALL);
  CHECK(ostrevan_measure_stream(2, 3, kStream, 6, &measured) == OSTREVAN_STREAM_TOO_SHORT);
  CHECK(ostrevan_measure_stream(-1, 3, kStream, 7, &measured) == OSTREVAN_COUNT_OUT_OF_RANGE);
  CHECK(ostrevan_decompress_values(2, 3, kStream, 7, kScales, 2, values, 8, 1) == OSTREVAN_BUFFER_TOO_SMALL);
  CHECK(ostrevan_decompress_values(2, 32768, kStream, 7, kScales, 2, values, 9, 1) ==
        OSTREVAN_COUNT_OUT_OF_RANGE);
  CHECK(ostrevan_decompress_values(2, 3, kStream, 6, kScales, 2, values, 9, 1) == OSTREVAN_STREAM_TOO_SHORT);
  CHECK(ostrevan_decompress_samples(2, 3, kStream, 7, 0, 0, 0, 6, 1, 2) == OSTREVAN_NULL_POINTER);
  CHECK(ostrevan_decompress_samples(2, 3, kStream, 7, 0, 0, decoded, 6, 1, 2) == OSTREVAN_OK);
  CHECK(decoded[5] == 205);

  CHECK(ostrevan_version_number() == OSTREVAN_VERSION_NUMBER);
  CHECK(same_bytes(ostrevan_version(), OSTREVAN_VERSION_STRING, sizeof OSTREVAN_VERSION_STRING));
  CHECK(same_bytes(ostrevan_status_text(OSTREVAN_OK), "ok", 3));
}

#endif

void host_main(void) {
  check_plain_calls();
#ifdef OSTREVAN_HOST_CHECKED
  make_block();
  check_checked_calls();
#endif
  print("ok\n");
  ExitProcess(0);
}
