/* Writes, for a fixed set of blocks, the stream that ostrevan_compress makes
 * and the bit pattern of every double that ostrevan_decompress returns, one
 * per line, to the file named on the command line. Every build of the library
 * (Linux, 32-bit and 64-bit Windows) must write the same file byte for byte.
 *
 * Each block is decoded twice: once as the host found the floating-point
 * environment and once with the host's rounding mode set upward. The library
 * keeps its own default rounding for the call, so the two must agree; the
 * program fails when they do not. */
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ostrevan.h"

/* A small linear congruential generator: the same numbers on every platform. */
static uint32_t next_random(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

struct block {
  const char *name;
  int channel_count;
  int frame_count;
  uint32_t seed;
  int largest_step;          /* how far a sample may move from the one before */
  double magnitude_on_entry; /* what the magnitude row holds before the call */
};

static const struct block blocks[] = {
    {"one channel, small steps", 1, 1000, 1, 6, 0.0},
    {"three channels, odd sample count", 3, 257, 2, 300, 0.0},
    {"sixty-four channels of EEG-like data", 64, 160, 3, 1500, 0.0},
    {"five channels, any value", 5, 200, 4, 65536, 0.0},
    {"magnitude row holding values on entry", 2, 64, 5, 40, -3.0},
};

static void write_double(FILE *out, double value) {
  unsigned char bytes[sizeof value];
  int i;
  memcpy(bytes, &value, sizeof value);
  for (i = (int)sizeof value - 1; i >= 0; --i) fprintf(out, "%02x", bytes[i]);
  fputc('\n', out);
}

static int write_block(FILE *out, const struct block *block) {
  const int samples_in_block = block->channel_count * block->frame_count;
  const size_t values_in_block = (size_t)(block->channel_count + 1) * (size_t)block->frame_count;
  short *samples = malloc(sizeof(short) * (size_t)samples_in_block);
  short *offsets = malloc(sizeof(short) * (size_t)block->channel_count);
  float *scales = malloc(sizeof(float) * (size_t)block->channel_count);
  unsigned char *packed = malloc(OSTREVAN_COMPRESS_CAPACITY(block->channel_count, block->frame_count));
  double *values = malloc(sizeof(double) * values_in_block);
  double *values_rounding_up = malloc(sizeof(double) * values_in_block);
  uint32_t state = block->seed;
  int packed_length = 0, channel, frame, differences = 0;
  size_t i;

  for (channel = 0; channel < block->channel_count; ++channel) {
    /* Scales of both signs and every magnitude from the subnormal up to 2^10,
     * made from their bits, so that no host arithmetic can round them. */
    const uint32_t sign = next_random(&state) % 2 << 31;
    const uint32_t biased_exponent = next_random(&state) % 138;
    const uint32_t scale_bits = sign | biased_exponent << 23 | (next_random(&state) & 0x7FFFFF);
    memcpy(&scales[channel], &scale_bits, sizeof scale_bits);
    offsets[channel] = (short)((int)(next_random(&state) % 65536) - 32768);
  }
  for (channel = 0; channel < block->channel_count; ++channel) {
    int value = offsets[channel];
    for (frame = 0; frame < block->frame_count; ++frame) {
      value += (int)(next_random(&state) % (uint32_t)(2 * block->largest_step + 1)) - block->largest_step;
      samples[frame * block->channel_count + channel] = (short)(uint16_t)value;
    }
  }

  ostrevan_compress(block->channel_count, block->frame_count, &packed_length, offsets, samples, packed);
  for (i = 0; i < values_in_block; ++i)
    values[i] = values_rounding_up[i] =
        i < (size_t)samples_in_block ? 0.0 : block->magnitude_on_entry * (double)(i % 3);
  ostrevan_decompress(packed, block->frame_count, block->channel_count, values, scales);
  fesetround(FE_UPWARD);
  ostrevan_decompress(packed, block->frame_count, block->channel_count, values_rounding_up, scales);
  fesetround(FE_TONEAREST);

  fprintf(out, "%s: %d channels, %d frames, reported length %d\n", block->name, block->channel_count,
          block->frame_count, packed_length);
  for (i = 0; i + 1 < (size_t)packed_length; ++i) fprintf(out, "%02x%s", packed[i], i % 32 == 31 ? "\n" : "");
  fputc('\n', out);
  for (i = 0; i < values_in_block; ++i) {
    write_double(out, values[i]);
    differences += memcmp(&values[i], &values_rounding_up[i], sizeof(double)) != 0;
  }
  if (differences) printf("%s: %d values change with the host's rounding mode\n", block->name, differences);

  free(samples);
  free(offsets);
  free(scales);
  free(packed);
  free(values);
  free(values_rounding_up);
  return differences;
}

int main(int argc, char **argv) {
  FILE *out;
  size_t i;
  int failures = 0;
  if (argc != 2 || !(out = fopen(argv[1], "wb"))) {
    fprintf(stderr, "usage: decoded_bits OUTPUT_FILE\n");
    return 2;
  }
  for (i = 0; i < sizeof blocks / sizeof blocks[0]; ++i) failures += write_block(out, &blocks[i]);
  if (fclose(out) != 0) return 2;
  return failures ? 1 : 0;
}
