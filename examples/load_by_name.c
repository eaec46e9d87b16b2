/* A host that loads Ostrevan.dll by file name, binds its exports by their
 * decorated names, packs a block and unpacks it again. On Linux it loads
 * libostrevan.so.1 and binds the prefixed names instead. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define CALL __stdcall
#else
#include <dlfcn.h>
#define CALL
#endif

typedef void(CALL *compress_fn)(int32_t channel_count, int32_t frame_count, int32_t *packed_length,
                                const int16_t *channel_offsets, const int16_t *samples, uint8_t *packed);
typedef void(CALL *decompress_fn)(const uint8_t *packed, int32_t frame_count, int32_t channel_count,
                                  double *values, const float *channel_scales);

enum { kChannels = 2, kFrames = 3 };

int main(void) {
  /* Two channels, three frames, interleaved frame after frame. */
  const int16_t samples[kChannels * kFrames] = {10, -5, 11, -4, 30, 200};
  const int16_t offsets[kChannels] = {10, -5};
  const float scales[kChannels] = {1.0f, 0.5f};
  uint8_t packed[(kChannels * kFrames + 1) / 2 + 3 * kChannels * kFrames + 1];
  double values[(kChannels + 1) * kFrames];
  int32_t packed_length = 0;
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

  compress(kChannels, kFrames, &packed_length, offsets, samples, packed);
  printf("packed %d samples into a reported length of %d:", kChannels * kFrames, (int)packed_length);
  for (i = 0; i < packed_length - 1; ++i) printf(" %02X", packed[i]);
  printf("\n");

  memset(values, 0, sizeof values); /* the magnitude row must start at zero */
  decompress(packed, kFrames, kChannels, values, scales);
  for (i = 0; i < kChannels + 1; ++i) {
    printf(i < kChannels ? "channel %d:" : "magnitude:", i);
    printf(" %.17g %.17g %.17g\n", values[i * kFrames], values[i * kFrames + 1], values[i * kFrames + 2]);
  }
  return 0;
}
