/* A host that links the whole C interface (libostrevan-1.dll through its
 * import library on Windows, libostrevan.so.1 on Linux) and uses the checked
 * calls, as a host should for every stream it did not just write itself.
 *
 * It packs a recording block by block (the file of interleaved little-endian
 * int16 samples named on the command line, 64 channels; without one, a
 * made-up block), gets every sample back bit for bit and the same doubles as
 * the plain decoder, and shows what a stream cut short and a count out of
 * range give. The exit status says whether all of it held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ostrevan.h"

#define CHANNELS 64
#define FRAMES 160
#define SAMPLES (CHANNELS * FRAMES)

static short samples[SAMPLES], decoded[SAMPLES];
static short offsets[CHANNELS];
static float scales[CHANNELS];
static double values[SAMPLES + FRAMES], plain_values[SAMPLES + FRAMES];

/* Packs and unpacks one block; 0 when everything came back. */
static int round_trip(unsigned char *packed, size_t capacity) {
  size_t size = 0;
  int status = ostrevan_compress_checked(CHANNELS, FRAMES, samples, SAMPLES, 1, CHANNELS, offsets, CHANNELS,
                                         packed, capacity, &size);
  if (status != OSTREVAN_OK) {
    fprintf(stderr, "compress: %s\n", ostrevan_status_text(status));
    return 1;
  }
  /* A host that stored `size` bytes reads them back: */
  status = ostrevan_decompress_samples(CHANNELS, FRAMES, packed, size, offsets, CHANNELS, decoded, SAMPLES, 1,
                                       CHANNELS);
  if (status != OSTREVAN_OK || memcmp(decoded, samples, sizeof samples) != 0) {
    fprintf(stderr, "samples: %s\n", ostrevan_status_text(status));
    return 1;
  }
  status = ostrevan_decompress_values(CHANNELS, FRAMES, packed, size, scales, CHANNELS, values,
                                      SAMPLES + FRAMES, 1);
  memset(plain_values, 0, sizeof plain_values);
  ostrevan_decompress(packed, FRAMES, CHANNELS, plain_values, scales);
  if (status != OSTREVAN_OK || memcmp(values, plain_values, sizeof values) != 0) {
    fprintf(stderr, "values: %s\n", ostrevan_status_text(status));
    return 1;
  }
  /* The same stream cut one byte short, and a count the stream format cannot
   * carry: each is refused, and nothing is read beyond the bytes given. */
  if (ostrevan_decompress_samples(CHANNELS, FRAMES, packed, size - 1, offsets, CHANNELS, decoded, SAMPLES, 1,
                                  CHANNELS) != OSTREVAN_STREAM_TOO_SHORT ||
      ostrevan_decompress_samples(CHANNELS, 65696, packed, size, offsets, CHANNELS, decoded, SAMPLES, 1,
                                  CHANNELS) != OSTREVAN_COUNT_OUT_OF_RANGE) {
    fprintf(stderr, "a bad input was not refused\n");
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  const size_t capacity = ostrevan_stream_bound(CHANNELS, FRAMES);
  unsigned char *packed = malloc(capacity);
  FILE *recording = argc > 1 ? fopen(argv[1], "rb") : NULL;
  unsigned char bytes[2 * SAMPLES];
  int channel, blocks = 0, failures = 0;
  size_t i;

  printf("Ostrevan %s\n", ostrevan_version());
  if (!packed) return 1;
  for (channel = 0; channel < CHANNELS; ++channel) {
    offsets[channel] = (short)(channel * 10);
    scales[channel] = 0.195f;
  }
  if (argc > 1 && !recording) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  for (;;) {
    if (recording) {
      if (fread(bytes, 1, sizeof bytes, recording) != sizeof bytes) break;
      for (i = 0; i < SAMPLES; ++i) samples[i] = (short)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    } else if (blocks == 1) {
      break;
    } else {
      for (i = 0; i < SAMPLES; ++i) samples[i] = (short)((i * 7919) % 4001 - 2000);
    }
    failures += round_trip(packed, capacity);
    ++blocks;
  }
  if (recording) fclose(recording);
  free(packed);
  printf("%d blocks packed and unpacked, %d failed\n", blocks, failures);
  return failures == 0 && blocks > 0 ? 0 : 1;
}
