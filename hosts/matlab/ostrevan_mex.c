/* The MATLAB and Octave gateway to Ostrevan's checked calls. Called through
 * the .m functions beside it (ostrevan_compress, ostrevan_decompress,
 * ostrevan_decompress_samples, ostrevan_version), which document it.
 *
 * Every matrix is channels by frames, as EEGLAB holds EEG.data. MATLAB stores
 * a matrix column after column, so a K x F int16 matrix is already the
 * codec's interleaved block (channel k of frame f at k + f * K): samples go in
 * and come back without a copy. The decoder writes values channel after
 * channel, so they are transposed once into the K x F result.
 *
 * Build: mkoctfile --mex (Octave) or mex (MATLAB) with ostrevan.h's folder
 * and the library; docs/HOSTS.md gives the commands. */
#include <limits.h>
#include <string.h>

#include "mex.h"
#include "ostrevan.h"

static void fail_on(enum ostrevan_status status) {
  static const char* const kIdentifiers[] = {"ostrevan:ok",
                                             "ostrevan:streamTooShort",
                                             "ostrevan:countOutOfRange",
                                             "ostrevan:bufferTooSmall",
                                             "ostrevan:nullPointer",
                                             "ostrevan:badLayout"};
  if (status == OSTREVAN_OK) return;
  mexErrMsgIdAndTxt(
      status < sizeof kIdentifiers / sizeof *kIdentifiers ? kIdentifiers[status] : "ostrevan:status", "%s",
      ostrevan_status_text(status));
}

static void require(int holds, const char* message) {
  if (!holds) mexErrMsgIdAndTxt("ostrevan:argument", "%s", message);
}

/* Counts the library takes; others it refuses before touching a buffer, so
 * none is allocated for them (an empty one stands in, never a null pointer,
 * so that the count is what the error names). */
static int counts_in_range(int channel_count, int frame_count) {
  return channel_count >= 1 && channel_count <= 32767 && frame_count >= 1 && frame_count <= 32767;
}

/* A matrix dimension as a count; one beyond int's range is passed on as 0,
 * which the library refuses as a count out of range. */
static int count_of(size_t dimension) { return dimension > INT_MAX ? 0 : (int)dimension; }

/* A count given as a MATLAB number: a real scalar; anything that is not a
 * whole number in int's range is passed on as 0, refused as above. */
static int count_argument(const mxArray* argument, const char* message) {
  double value;
  require(mxIsNumeric(argument) && !mxIsComplex(argument) && mxGetNumberOfElements(argument) == 1, message);
  value = mxGetScalar(argument);
  return value >= 1 && value <= INT_MAX && value == (double)(int)value ? (int)value : 0;
}

static const unsigned char* stream_argument(const mxArray* argument, size_t* length) {
  static const unsigned char kEmpty = 0; /* an empty stream is short, not a null pointer */
  require(mxIsUint8(argument) && !mxIsComplex(argument), "the stream must be a uint8 vector");
  *length = mxGetNumberOfElements(argument);
  return *length ? (const unsigned char*)mxGetData(argument) : &kEmpty;
}

/* Offsets: an int16 vector, or [] for none (every offset 0). */
static const short* offsets_argument(const mxArray* argument, size_t* count) {
  *count = mxGetNumberOfElements(argument);
  if (*count == 0) return NULL;
  require(mxIsInt16(argument) && !mxIsComplex(argument), "the offsets must be an int16 vector, or []");
  return (const short*)mxGetData(argument);
}

/* What both decoders take first: the stream and its counts. */
struct packed_block {
  const unsigned char* stream;
  size_t stream_length;
  int channel_count;
  int frame_count;
};

static struct packed_block packed_block_arguments(const mxArray* prhs[]) {
  struct packed_block block;
  block.stream = stream_argument(prhs[0], &block.stream_length);
  block.channel_count = count_argument(prhs[1], "the channel count must be a number");
  block.frame_count = count_argument(prhs[2], "the frame count must be a number");
  return block;
}

/* stream = compress(samples, offsets) */
static void compress(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mxArray* samples = prhs[0];
  const int channel_count = count_of(mxGetM(samples));
  const int frame_count = count_of(mxGetN(samples));
  const size_t bound = ostrevan_stream_bound(channel_count, frame_count);
  const int valid = counts_in_range(channel_count, frame_count);
  static const short kNoSamples = 0;
  unsigned char no_stream;
  size_t offset_count;
  const short* offsets;
  size_t stream_size;
  mxArray* stream;
  require(nrhs == 2 && nlhs <= 1, "usage: stream = ostrevan_compress(samples, offsets)");
  require(mxIsInt16(samples) && !mxIsComplex(samples) && mxGetNumberOfDimensions(samples) == 2,
          "the samples must be an int16 matrix, channels by frames");
  offsets = offsets_argument(prhs[1], &offset_count);
  stream = mxCreateNumericMatrix(1, bound, mxUINT8_CLASS, mxREAL);
  fail_on(ostrevan_compress_checked(
      channel_count, frame_count, valid ? (const short*)mxGetData(samples) : &kNoSamples,
      mxGetNumberOfElements(samples), 1, (size_t)channel_count, offsets, offset_count,
      valid ? (unsigned char*)mxGetData(stream) : &no_stream, bound, &stream_size));
  mxSetN(stream, stream_size);
  plhs[0] = stream;
}

/* [values, magnitude] = decompress(stream, channel_count, frame_count, scales) */
static void decompress(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  struct packed_block block;
  int channel_count;
  int frame_count;
  const mxArray* scales = prhs[3];
  size_t scale_count;
  float* single_scales;
  size_t k;
  size_t f;
  double* decoded;
  double* values;
  require(nrhs == 4 && nlhs <= 2,
          "usage: [values, magnitude] = ostrevan_decompress(stream, channel_count, frame_count, scales)");
  block = packed_block_arguments(prhs);
  channel_count = block.channel_count;
  frame_count = block.frame_count;
  require((mxIsSingle(scales) || mxIsDouble(scales)) && !mxIsComplex(scales),
          "the scales must be a single or double vector");
  /* The library's scales are single precision; doubles are rounded to it. */
  scale_count = mxGetNumberOfElements(scales);
  single_scales = (float*)mxMalloc(scale_count ? scale_count * sizeof(float) : 1);
  for (k = 0; k < scale_count; ++k)
    single_scales[k] = mxIsSingle(scales) ? ((const float*)mxGetData(scales))[k]
                                          : (float)((const double*)mxGetData(scales))[k];
  {
    /* The decoder's order: channel after channel, then the magnitude row. */
    const size_t rows = (size_t)channel_count + (nlhs == 2);
    const size_t value_count = counts_in_range(channel_count, frame_count) ? rows * (size_t)frame_count : 0;
    decoded = (double*)mxMalloc(value_count ? value_count * sizeof(double) : 1);
    fail_on(ostrevan_decompress_values(channel_count, frame_count, block.stream, block.stream_length,
                                       single_scales, scale_count, decoded, value_count, nlhs == 2));
  }
  plhs[0] = mxCreateDoubleMatrix((size_t)channel_count, (size_t)frame_count, mxREAL);
  values = mxGetPr(plhs[0]);
  for (f = 0; f < (size_t)frame_count; ++f)
    for (k = 0; k < (size_t)channel_count; ++k) values[k + f * channel_count] = decoded[k * frame_count + f];
  if (nlhs == 2) {
    plhs[1] = mxCreateDoubleMatrix(1, (size_t)frame_count, mxREAL);
    memcpy(mxGetPr(plhs[1]), decoded + (size_t)channel_count * frame_count,
           (size_t)frame_count * sizeof(double));
  }
  mxFree(decoded);
  mxFree(single_scales);
}

/* samples = decompress_samples(stream, channel_count, frame_count, offsets) */
static void decompress_samples(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  struct packed_block block;
  size_t offset_count;
  const short* offsets;
  mxArray* samples;
  require(nrhs == 4 && nlhs <= 1,
          "usage: samples = ostrevan_decompress_samples(stream, channel_count, frame_count, offsets)");
  block = packed_block_arguments(prhs);
  offsets = offsets_argument(prhs[3], &offset_count);
  {
    const int valid = counts_in_range(block.channel_count, block.frame_count);
    short no_samples;
    samples = mxCreateNumericMatrix(valid ? (size_t)block.channel_count : 0,
                                    valid ? (size_t)block.frame_count : 0, mxINT16_CLASS, mxREAL);
    /* Column-major K x F: channel stride 1, frame stride K. */
    fail_on(ostrevan_decompress_samples(block.channel_count, block.frame_count, block.stream,
                                        block.stream_length, offsets, offset_count,
                                        valid ? (short*)mxGetData(samples) : &no_samples,
                                        mxGetNumberOfElements(samples), 1, (size_t)block.channel_count));
  }
  plhs[0] = samples;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  char name[32];
  require(nrhs >= 1 && mxIsChar(prhs[0]) && mxGetString(prhs[0], name, sizeof name) == 0,
          "ostrevan_mex: call it through ostrevan_compress, ostrevan_decompress, ...");
  if (strcmp(name, "compress") == 0 && nrhs >= 2) {
    compress(nlhs, plhs, nrhs - 1, prhs + 1);
  } else if (strcmp(name, "decompress") == 0 && nrhs >= 5) {
    decompress(nlhs, plhs, nrhs - 1, prhs + 1);
  } else if (strcmp(name, "decompress_samples") == 0 && nrhs >= 5) {
    decompress_samples(nlhs, plhs, nrhs - 1, prhs + 1);
  } else if (strcmp(name, "version") == 0) {
    plhs[0] = mxCreateString(ostrevan_version());
  } else {
    mexErrMsgIdAndTxt("ostrevan:argument", "ostrevan_mex: no call '%s' with %d arguments", name, nrhs - 1);
  }
}
