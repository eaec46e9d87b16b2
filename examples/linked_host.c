/* A host that includes ostrevan.h and links against the library: through the
 * import library libOstrevan.dll.a (or an MSVC Ostrevan.lib) on Windows,
 * which binds ostrevan_compress to the DLL's export _compress@24, and against
 * libostrevan.so on Linux. It packs a block, unpacks it again and checks that
 * every value came back; the exit status says whether it did. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ostrevan.h"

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
  int channel, frame, mismatches = 0;

  ostrevan_compress(CHANNELS, FRAMES, &packed_length, offsets, samples, packed);
  printf("packed %d samples into %d bytes\n", CHANNELS * FRAMES, packed_length - 1);

  memset(values, 0, sizeof values); /* the magnitude row must start at zero */
  ostrevan_decompress(packed, FRAMES, CHANNELS, values, scales);

  for (frame = 0; frame < FRAMES; ++frame) {
    double sum_of_squares = 0.0;
    for (channel = 0; channel < CHANNELS; ++channel) {
      const double expected =
          (double)(samples[frame * CHANNELS + channel] - offsets[channel]) * (double)scales[channel];
      const double decoded = values[channel * FRAMES + frame];
      if (decoded != expected) {
        printf("channel %d, frame %d: %.17g, expected %.17g\n", channel, frame, decoded, expected);
        ++mismatches;
      }
      sum_of_squares += expected * expected;
    }
    if (values[CHANNELS * FRAMES + frame] != sqrt(sum_of_squares)) {
      printf("magnitude of frame %d: %.17g, expected %.17g\n", frame, values[CHANNELS * FRAMES + frame],
             sqrt(sum_of_squares));
      ++mismatches;
    }
  }
  printf(mismatches ? "round trip FAILED\n" : "round trip ok\n");
  return mismatches ? 1 : 0;
}
