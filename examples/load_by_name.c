/* A host that loads Ostrevan.dll by file name, binds its exports by their
 * decorated names, packs a block and unpacks it again. On Linux it loads
 * libostrevan.so.1 and binds the prefixed names instead. It needs the header
 * only for the calling convention and the buffer size; hosts in other
 * languages bind the same two strings. */
#include <stdio.h>
#include <string.h>

#include "ostrevan.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

typedef void(OSTREVAN_CALL *compress_fn)(int channel_count, int frame_count, int *packed_length,
                                         const short *channel_offsets, const short *samples,
                                         unsigned char *packed);
typedef void(OSTREVAN_CALL *decompress_fn)(const unsigned char *packed, int frame_count, int channel_count,
                                           double *values, const float *channel_scales);

#define CHANNELS 2
#define FRAMES 3

int main(void) {
  /* Two channels, three frames, interleaved frame after frame. */
  static const short samples[CHANNELS * FRAMES] = {10, -5, 11, -4, 30, 200};
  static const short offsets[CHANNELS] = {10, -5};
  static const float scales[CHANNELS] = {1.0f, 0.5f};
  unsigned char packed[OSTREVAN_COMPRESS_CAPACITY(CHANNELS, FRAMES)];
  double values[(CHANNELS + 1) * FRAMES];
  int packed_length = 0;
  compress_fn compress;
  decompress_fn decompress;
  int i;

#ifdef _WIN32
  HMODULE library = LoadLibraryA("Ostrevan.dll");
  if (!library) {
    fprintf(stderr, "cannot load Ostrevan.dll (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  compress = (compress_fn)(void (*)(void))GetProcAddress(library, "_compress@24");
  decompress = (decompress_fn)(void (*)(void))GetProcAddress(library, "_decompress@20");
#else
  void *library = dlopen("libostrevan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load libostrevan.so.1: %s\n", dlerror());
    return 1;
  }
  *(void **)&compress = dlsym(library, "ostrevan_compress");
  *(void **)&decompress = dlsym(library, "ostrevan_decompress");
#endif
  if (!compress || !decompress) {
    fprintf(stderr, "the library lacks its exports\n");
    return 1;
  }

  compress(CHANNELS, FRAMES, &packed_length, offsets, samples, packed);
  printf("packed %d samples into a reported length of %d:", CHANNELS * FRAMES, packed_length);
  for (i = 0; i < packed_length - 1; ++i) printf(" %02X", packed[i]);
  printf("\n");

  memset(values, 0, sizeof values); /* the magnitude row must start at zero */
  decompress(packed, FRAMES, CHANNELS, values, scales);
  for (i = 0; i < CHANNELS + 1; ++i) {
    printf(i < CHANNELS ? "channel %d:" : "magnitude:", i);
    printf(" %.17g %.17g %.17g\n", values[i * FRAMES], values[i * FRAMES + 1], values[i * FRAMES + 2]);
  }
  return 0;
}
