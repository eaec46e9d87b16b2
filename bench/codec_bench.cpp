// The codec side by side with its plain version, LZ4, zstd level 1, Blosc
// (as numcodecs sets it by default, on one thread) and the machine's limits
// (memcpy of a block's input, memset of the decoder's output), all in one
// run. Every rate counts samples. Decoding also runs beside what a host that
// stored its blocks with LZ4 would do to get the same result: LZ4 back to
// int16, then a plain loop to the same doubles and magnitude row; and
// decoding to int16 samples beside Blosc back to them. After the run a
// summary gives the codec's speed, and each path's, as a multiple of the
// plain version's and of that LZ4 pipeline's, and as a share of the limits.
#include <benchmark/benchmark.h>
#include <blosc.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codec/coding_paths.h"
#include "codec/floating_point_environment.h"
#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/inputs.h"

namespace ostrevan::bench {
namespace {

using namespace inputs;

// One input, encoded once up front by every coder that is to be decoded.
struct Prepared {
  // The coders' vectors below hold one entry per block of this input, so the same index b picks
  // the same block in all of them.
  Input input;
  // One offset per channel, all zero here; the encoders and the int16 decoders are given the same
  // ones.
  std::vector<std::int16_t> offsets;
  std::vector<float> scales;
  std::vector<std::vector<std::int16_t>> channel_major;  // the blocks as (channels, frames) arrays
  // Kept at one byte less than compress returns, since prepare subtracts 1 from its result.
  std::vector<std::vector<std::uint8_t>> packed;         // by this codec
  std::vector<std::vector<char>> lz4;
  std::vector<std::vector<char>> zstd;
  std::vector<std::vector<char>> blosc;
  // Totals over all blocks of the input, from which the size ratios are worked out.
  std::size_t packed_bytes = 0;
  std::size_t lz4_bytes = 0;
  std::size_t zstd_bytes = 0;
  std::size_t blosc_bytes = 0;
};

// The uncompressed size that the size ratios divide by a coder's total: 64 channels by 4,096
// frames is 524,288 bytes a block, so a block packed into 262,144 bytes has a ratio of 2.
std::size_t input_bytes(const Input& input) { return input.samples() * sizeof(std::int16_t); }

// The LZ4 pipeline's second half, the loop a host would write: the samples
// of a block, interleaved, to the decoder's rows of scaled doubles and its
// magnitude row (zeroed by the caller), with the same roundings in the same
// order. Channel by channel, so that each row of doubles is written in one
// pass; a loop frame by frame writes one double to every row per frame,
// rows a block's length apart, which the cache cannot hold at 4,096 frames.
void scale_samples(const std::int16_t* samples, std::int16_t channel_count, std::int16_t frame_count,
                   const float* channel_scales, double* values) {
  // Widened to size_t so that the index products below are not computed in a narrower type.
  const std::size_t K = channel_count;
  const std::size_t F = frame_count;
  // The magnitude row lies straight after the K rows of F doubles, so values must have room for K
  // * F + F doubles.
  double* magnitudes = values + K * F;
  for (std::size_t k = 0; k < K; ++k) {
    // The float scale is widened before the product, so the multiplication rounds once, in double.
    const double scale = channel_scales[k];
    double* row = values + k * F;
    for (std::size_t f = 0; f < F; ++f) {
      const double value = samples[f * K + k] * scale;
      row[f] = value;
      // Until the last loop this row holds sums of squares, not magnitudes. With two channels
      // whose scaled values at frame f are 3 and 4, it goes from 0 to 9 to 25, and the square root
      // then makes it 5. The channels must be added in rising order, because another order can
      // round differently and fail the bitwise check.
      magnitudes[f] = value * value + magnitudes[f];
    }
  }
  // The root can be taken only once all channels have been added, hence a pass of its own.
  for (std::size_t f = 0; f < F; ++f) magnitudes[f] = std::sqrt(magnitudes[f]);
}

// The same doubles one value at a time, frame by frame: what scale_samples
// is checked against.
void scale_samples_by_frame(const std::int16_t* samples, std::size_t K, std::size_t F,
                            const float* channel_scales, double* values) {
  for (std::size_t f = 0; f < F; ++f) {
    // Starts from what the magnitude row already holds, as scale_samples does, so both need that
    // row zeroed to give the magnitudes of this block alone.
    double sum = values[K * F + f];
    for (std::size_t k = 0; k < K; ++k) {
      const double value = samples[f * K + k] * static_cast<double>(channel_scales[k]);
      values[k * F + f] = value;
      // Adds the channels of a frame in the same order, 0 to K - 1, and with the same form of
      // expression as scale_samples, so that the two sums go through the same roundings.
      sum = value * value + sum;
    }
    values[K * F + f] = std::sqrt(sum);
  }
}

// The LZ4 pipeline must give the decoder's doubles bit for bit, and the
// frame-by-frame loop's, or the comparison says nothing; Blosc must give the
// samples back.
void check_baselines(const Prepared& p) {
  // Called at the end of prepare, so a mismatch ends the program before anything has been timed.
  const Input& in = p.input;
  // K rows of F values plus the magnitude row of F.
  const std::size_t value_count = in.samples_per_block() + in.frame_count;
  std::vector<std::int16_t> samples(in.samples_per_block());
  // Names the input at fault on stderr and exits with status 1; it does not return to the loop.
  const auto fail = [&in](const char* what) {
    std::fprintf(stderr, "%s: %s\n", in.name.c_str(), what);
    std::exit(1);
  };
  for (std::size_t b = 0; b < in.blocks.size(); ++b) {
    // Fresh zeros for each block, because the magnitude rows are added to and a sum left from the
    // block before would count twice.
    std::vector<double> expected(value_count, 0.0), by_frame(value_count, 0.0), piped(value_count, 0.0);
    // The reference is the plain decoder reading the streams that the codec's own encoder wrote,
    // so this step also ties the plain decoder to the stream that the timed decoders are given.
    plain::decompress(p.packed[b].data(), in.frame_count, in.channel_count, expected.data(), p.scales.data());
    LZ4_decompress_safe(p.lz4[b].data(), reinterpret_cast<char*>(samples.data()),
                        static_cast<int>(p.lz4[b].size()),
                        static_cast<int>(samples.size() * sizeof(std::int16_t)));
    // The int16 samples that LZ4 has just restored feed both loops, so a difference between piped
    // and by_frame can come only from the scaling.
    scale_samples(samples.data(), in.channel_count, in.frame_count, p.scales.data(), piped.data());
    scale_samples_by_frame(samples.data(), in.channel_count, in.frame_count, p.scales.data(),
                           by_frame.data());
    // Compares the bytes of the doubles and not their values: 0.0 and -0.0 are equal under == but
    // differ here, and a last-bit rounding difference is caught too.
    if (std::memcmp(expected.data(), piped.data(), value_count * sizeof(double)) != 0)
      fail("the LZ4 pipeline's doubles differ from the decoder's");
    if (std::memcmp(by_frame.data(), piped.data(), value_count * sizeof(double)) != 0)
      fail("the LZ4 pipeline's doubles differ from the frame-by-frame loop's");
    // The buffer still holds the right samples from LZ4. Without this clearing, a Blosc call that
    // wrote nothing would leave them there to be compared.
    std::fill(samples.begin(), samples.end(), 0);
    const int restored =
        blosc_decompress_ctx(p.blosc[b].data(), samples.data(), samples.size() * sizeof(std::int16_t), 1);
    // Both the byte count and the samples must agree; a negative error code from Blosc fails the
    // first test.
    if (restored != static_cast<int>(samples.size() * sizeof(std::int16_t)) || samples != in.blocks[b])
      fail("Blosc does not give the samples back");
  }
}

// Blosc as numcodecs' Blosc codec sets it by default: LZ4 at level 5 over
// bytes shuffled by sample, here on one thread.
constexpr int kBloscLevel = 5;
// Blosc takes its inner compressor by name. The encode benchmark and prepare share these two
// constants, so the ratio shown belongs to the settings that were timed.
constexpr const char* kBloscCompressor = "lz4";

// The same signal cut into blocks of `frames` frames (the blocks of `input`
// follow one another).
Input recut(const Input& input, std::int16_t frames, const std::string& name) {
  // Takes over the channel count, so a frame keeps its width and only the number of frames in a
  // block changes.
  Input cut{name, input.channel_count, frames, {}};
  // Because the blocks are interleaved frame by frame, joining them end to end gives one
  // continuous interleaved signal, and a new block may span the seam between two old ones.
  std::vector<std::int16_t> signal;
  for (const auto& block : input.blocks) signal.insert(signal.end(), block.begin(), block.end());
  // Only whole blocks are cut and a shorter tail is dropped. A signal of 400 frames cut at 160
  // gives blocks starting at frames 0 and 160, and the last 80 frames are left out.
  for (std::size_t start = 0; start + cut.samples_per_block() <= signal.size();
       start += cut.samples_per_block())
    cut.blocks.emplace_back(signal.begin() + start, signal.begin() + start + cut.samples_per_block());
  return cut;
}

// Does all the coding that the decoders need before any timing starts, then checks the results.
// The encoders run here with the same arguments as in their benchmarks.
Prepared prepare(Input input) {
  // The empty braces stand for the seven vectors after the input; the byte totals take their zero
  // defaults. A field added to Prepared before those totals needs its place in this list.
  Prepared p{std::move(input), {}, {}, {}, {}, {}, {}, {}};
  // Refers to the input at its new place inside p, as the parameter has been moved from.
  const Input& in = p.input;
  p.offsets.assign(in.channel_count, 0);
  p.scales = channel_scales(in.channel_count);
  // An int, because the LZ4 functions take their sizes as int.
  const int block_bytes = static_cast<int>(in.samples_per_block() * sizeof(std::int16_t));
  // One context serves all blocks of the input, which spares setting one up for each; it is freed
  // after the loop.
  ZSTD_CCtx* zstd_context = ZSTD_createCCtx();
  for (const auto& block : in.blocks) {
    std::vector<std::int16_t> channel_major(block.size());
    // Transposes the block: the sample of frame f and channel k goes from f * K + k to k * F + f.
    // With 64 channels and 160 frames, frame 2 of channel 3 moves from index 131 to index 482.
    for (std::size_t f = 0; f < static_cast<std::size_t>(in.frame_count); ++f)
      for (std::size_t k = 0; k < static_cast<std::size_t>(in.channel_count); ++k)
        channel_major[k * in.frame_count + f] = block[f * in.channel_count + k];
    p.channel_major.push_back(std::move(channel_major));
    // Each coder gets a buffer of its worst-case size, since the compressed length is known only
    // afterwards. The buffer is then cut to that length, and shrinking a vector leaves the bytes
    // already written in place.
    std::vector<std::uint8_t> packed(compress_capacity(in.channel_count, in.frame_count));
    // The result of compress is one more than the length kept, and this shorter length is what the
    // checked decoders are given as the size of the stream.
    packed.resize(compress(in.channel_count, in.frame_count, p.offsets.data(), block.data(), packed.data()) -
                  1);
    p.packed_bytes += packed.size();
    p.packed.push_back(std::move(packed));
    std::vector<char> lz4(LZ4_compressBound(block_bytes));
    // LZ4_compressBound leaves room for input that does not compress at all, so lack of space
    // cannot make this call fail.
    lz4.resize(LZ4_compress_default(reinterpret_cast<const char*>(block.data()), lz4.data(), block_bytes,
                                    static_cast<int>(lz4.size())));
    p.lz4_bytes += lz4.size();
    p.lz4.push_back(std::move(lz4));
    std::vector<char> zstd(ZSTD_compressBound(block_bytes));
    // The final 1 is the compression level, the same as in the zstd1 encode benchmark.
    zstd.resize(ZSTD_compressCCtx(zstd_context, zstd.data(), zstd.size(), block.data(), block_bytes, 1));
    p.zstd_bytes += zstd.size();
    p.zstd.push_back(std::move(zstd));
    // BLOSC_MAX_OVERHEAD covers the header that Blosc adds, so a block that does not shrink can
    // still be stored.
    std::vector<char> blosc(block_bytes + BLOSC_MAX_OVERHEAD);
    // The element size of 2 bytes makes the shuffle put all low bytes together and all high bytes
    // together. The last two arguments let Blosc choose its own internal block size and keep it to
    // one thread.
    blosc.resize(blosc_compress_ctx(kBloscLevel, BLOSC_SHUFFLE, sizeof(std::int16_t), block_bytes,
                                    block.data(), blosc.data(), blosc.size(), kBloscCompressor, 0, 1));
    p.blosc_bytes += blosc.size();
    p.blosc.push_back(std::move(blosc));
  }
  ZSTD_freeCCtx(zstd_context);
  // Needs every vector of p filled, so it comes after the loop.
  check_baselines(p);
  return p;
}

using Body = std::function<void(benchmark::State&, const Prepared&)>;

// Runs `body` over every block of the input in each iteration.
void add(const std::string& what, const std::string& who, const Prepared& prepared, Body body,
         double compressed_bytes = 0) {
  // SummaryReporter::rate builds the same "what/who/input" string to find a result again. If one
  // of the two changes alone, the summary shows the benchmark as not measured.
  const std::string name = what + "/" + who + "/" + prepared.input.name;
  // The callback runs long after add has returned. It holds the body and the size by value but
  // prepared by reference, so the Prepared must stay at the same address until the run is over.
  benchmark::RegisterBenchmark(name.c_str(), [&prepared, body, compressed_bytes](benchmark::State& state) {
    body(state, prepared);
    // Counts the samples of all blocks in each iteration. The library turns this into
    // items_per_second, the counter that the summary reads.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(prepared.input.samples()));
    // Zero, the default, means that the row has no compressed size to report, as for memcpy and
    // memset, and the counter is left out.
    if (compressed_bytes > 0)
      state.counters["ratio"] = static_cast<double>(input_bytes(prepared.input)) / compressed_bytes;
  })->Unit(benchmark::kMicrosecond);
}

using Decoder = void (*)(const std::uint8_t*, std::int16_t, std::int16_t, double*, const float*);

// Decodes every block as a caller does: the magnitude row zeroed first.
void decode_all(benchmark::State& state, const Prepared& p,
                const std::function<void(std::size_t, double*)>& decode) {
  const Input& in = p.input;
  // Index of the first magnitude, just past the K * F sample values.
  const std::size_t rows = in.samples_per_block();
  // One output buffer for all blocks, allocated before the timed loop, so allocation is not part
  // of the rate.
  std::vector<double> values(rows + in.frame_count);
  for (auto _ : state)
    for (std::size_t b = 0; b < in.blocks.size(); ++b) {
      // Inside the timed loop on purpose: the decoders add into this row, so a caller has to pay
      // for clearing it on each block.
      std::memset(values.data() + rows, 0, in.frame_count * sizeof(double));
      decode(b, values.data());
      // Together these two calls make the compiler treat the output as read, so that it cannot
      // drop the writes of a decoder whose result nobody uses.
      benchmark::DoNotOptimize(values.data());
      benchmark::ClobberMemory();
    }
}

// Registers every benchmark of one input. The names matter, as the summary looks many of them up.
// The bodies take K and F by value because they run after this function has returned, and the p
// they receive is the Prepared handed on by add.
void register_input(const Prepared& p) {
  const Input& in = p.input;
  const std::int16_t K = in.channel_count;
  const std::int16_t F = in.frame_count;
  const double packed_bytes = static_cast<double>(p.packed_bytes);

  add(
      "encode", "ostrevan", p,
      [K, F](benchmark::State& state, const Prepared& p) {
        // Allocated once per call of the body, outside the timed loop; each block overwrites the
        // stream of the one before.
        std::vector<std::uint8_t> packed(compress_capacity(K, F));
        for (auto _ : state)
          for (const auto& block : p.input.blocks) {
            benchmark::DoNotOptimize(compress(K, F, p.offsets.data(), block.data(), packed.data()));
            benchmark::ClobberMemory();
          }
      },
      packed_bytes);
  // The same blocks as hosts that hold (frames, channels) and (channels,
  // frames) arrays pack them: the same stream from either.
  const auto encode_layout = [K, F](const std::vector<std::vector<std::int16_t>>& blocks,
                                    SampleLayout layout) {
    // Holds the block list by reference. That is sound because both lists passed below are members
    // of the Prepared, which outlives the run, and not copies local to this function.
    return [K, F, &blocks, layout](benchmark::State& state, const Prepared& p) {
      std::vector<std::uint8_t> packed(compress_capacity(K, F));
      for (auto _ : state)
        for (const auto& block : blocks) {
          // Goes straight to the path that chosen_coding_path returns, so the two layouts differ
          // in nothing but the layout argument and the order of the samples in memory.
          benchmark::DoNotOptimize(detail::compress_using(detail::chosen_coding_path(), K, F, block.data(),
                                                          layout, p.offsets.data(), packed.data()));
          benchmark::ClobberMemory();
        }
    };
  };
  // No compressed size is passed for these two rows, so they carry no ratio counter.
  add("encode", "interleaved", p, encode_layout(p.input.blocks, SampleLayout::interleaved(K)));
  add("encode", "channel-major", p, encode_layout(p.channel_major, SampleLayout::channel_major(F)));
  add(
      "encode", "plain", p,
      [K, F](benchmark::State& state, const Prepared& p) {
        std::vector<std::uint8_t> packed(compress_capacity(K, F));
        for (auto _ : state)
          for (const auto& block : p.input.blocks) {
            // Same arguments and buffer size as encode/ostrevan, so the two rates can be divided
            // by each other.
            benchmark::DoNotOptimize(plain::compress(K, F, p.offsets.data(), block.data(), packed.data()));
            benchmark::ClobberMemory();
          }
      },
      packed_bytes);
  // One row for each path that coding_paths lists, each forced by hand rather than chosen. The
  // summary's table of paths walks the same list and relies on the "ostrevan-" prefix.
  for (const detail::CodingPath* path : detail::coding_paths())
    add("encode", std::string("ostrevan-") + path->name, p,
        [K, F, path](benchmark::State& state, const Prepared& p) {
          std::vector<std::uint8_t> packed(compress_capacity(K, F));
          for (auto _ : state)
            for (const auto& block : p.input.blocks) {
              benchmark::DoNotOptimize(detail::compress_using(
                  *path, K, F, block.data(), SampleLayout::interleaved(K), p.offsets.data(), packed.data()));
              benchmark::ClobberMemory();
            }
        });
  add(
      "encode", "lz4", p,
      [](benchmark::State& state, const Prepared& p) {
        // Reads the same interleaved blocks as the codec, as plain bytes.
        const int block_bytes = static_cast<int>(p.input.samples_per_block() * sizeof(std::int16_t));
        std::vector<char> out(LZ4_compressBound(block_bytes));
        for (auto _ : state)
          for (const auto& block : p.input.blocks) {
            benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(block.data()),
                                                          out.data(), block_bytes,
                                                          static_cast<int>(out.size())));
            benchmark::ClobberMemory();
          }
      },
      static_cast<double>(p.lz4_bytes));
  add(
      "encode", "zstd1", p,
      [](benchmark::State& state, const Prepared& p) {
        const std::size_t block_bytes = p.input.samples_per_block() * sizeof(std::int16_t);
        std::vector<char> out(ZSTD_compressBound(block_bytes));
        // Created and freed outside the timed loop, so the rate shows compression with a warm
        // context and not its set-up.
        ZSTD_CCtx* context = ZSTD_createCCtx();
        for (auto _ : state)
          for (const auto& block : p.input.blocks) {
            benchmark::DoNotOptimize(
                ZSTD_compressCCtx(context, out.data(), out.size(), block.data(), block_bytes, 1));
            benchmark::ClobberMemory();
          }
        ZSTD_freeCCtx(context);
      },
      static_cast<double>(p.zstd_bytes));
  add(
      "encode", "blosc", p,
      [](benchmark::State& state, const Prepared& p) {
        const std::size_t block_bytes = p.input.samples_per_block() * sizeof(std::int16_t);
        std::vector<char> out(block_bytes + BLOSC_MAX_OVERHEAD);
        for (auto _ : state)
          for (const auto& block : p.input.blocks) {
            // The arguments match those in prepare, where the bytes behind this row's ratio were
            // counted.
            benchmark::DoNotOptimize(blosc_compress_ctx(kBloscLevel, BLOSC_SHUFFLE, sizeof(std::int16_t),
                                                        block_bytes, block.data(), out.data(), out.size(),
                                                        kBloscCompressor, 0, 1));
            benchmark::ClobberMemory();
          }
      },
      static_cast<double>(p.blosc_bytes));
  // Copies the block's raw samples, which bounds from above how fast an encoder that has to read
  // them could be expected to run.
  add("encode", "memcpy", p, [](benchmark::State& state, const Prepared& p) {
    std::vector<std::int16_t> copy(p.input.samples_per_block());
    for (auto _ : state)
      for (const auto& block : p.input.blocks) {
        std::memcpy(copy.data(), block.data(), copy.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      }
  });

  add(
      "decode", "ostrevan", p,
      [K, F](benchmark::State& state, const Prepared& p) {
        // decompress takes the frame count before the channel count, while compress and
        // decompress_values take channels first. Both are int16_t, so the compiler would not
        // notice a swap.
        decode_all(state, p, [&](std::size_t b, double* values) {
          decompress(p.packed[b].data(), F, K, values, p.scales.data());
        });
      },
      packed_bytes);
  // decompress without its floating-point guard: the guard's cost is the gap to decode/ostrevan.
  add("decode", "unguarded", p, [K, F](benchmark::State& state, const Prepared& p) {
    // Same work through decompress_using. The benchmark registered in main times the guard by
    // itself, which gives a second view of the same cost.
    decode_all(state, p, [&](std::size_t b, double* values) {
      detail::decompress_using(detail::chosen_coding_path(), p.packed[b].data(), F, K, values,
                               p.scales.data());
    });
  });
  for (const detail::CodingPath* path : detail::coding_paths())
    add("decode", std::string("ostrevan-") + path->name, p,
        [K, F, path](benchmark::State& state, const Prepared& p) {
          decode_all(state, p, [&](std::size_t b, double* values) {
            detail::decompress_using(*path, p.packed[b].data(), F, K, values, p.scales.data());
          });
        });
  add("decode", "checked", p, [K, F](benchmark::State& state, const Prepared& p) {
    // The span covers the K * F values and the F magnitudes, and its length tells
    // decompress_values how much room there is. The summary sets this rate against
    // decode/ostrevan.
    const std::size_t value_count = p.input.samples_per_block() + F;
    decode_all(state, p, [&](std::size_t b, double* values) {
      benchmark::DoNotOptimize(
          decompress_values(K, F, p.packed[b], p.scales, std::span(values, value_count)));
    });
  });
  add("decode", "checked-no-magnitudes", p, [K, F](benchmark::State& state, const Prepared& p) {
    // Leaves the magnitude row out of the span, to match MagnitudeRow::omitted. decode_all still
    // clears that row for each block, so its small cost remains in this rate.
    const std::size_t value_count = p.input.samples_per_block();
    decode_all(state, p, [&](std::size_t b, double* values) {
      benchmark::DoNotOptimize(decompress_values(K, F, p.packed[b], p.scales, std::span(values, value_count),
                                                 MagnitudeRow::omitted));
    });
  });
  add("decode", "samples", p, [K, F](benchmark::State& state, const Prepared& p) {
    // Does not go through decode_all, because the output is int16 and has no magnitude row to
    // clear.
    std::vector<std::int16_t> samples(p.input.samples_per_block());
    for (auto _ : state)
      for (const auto& packed : p.packed) {
        benchmark::DoNotOptimize(
            decompress_samples(K, F, packed, p.offsets, samples, SampleLayout::interleaved(K)));
        benchmark::ClobberMemory();
      }
  });
  // Makes the body for one layout. It calls the path's decode_samples directly, whereas the row
  // above goes through decompress_samples.
  const auto decode_samples_in = [K, F](SampleLayout layout) {
    return [K, F, layout](benchmark::State& state, const Prepared& p) {
      std::vector<std::int16_t> samples(p.input.samples_per_block());
      for (auto _ : state)
        for (const auto& packed : p.packed) {
          // The channel and frame counts are cast to size_t, and the offsets and samples go in as
          // bare pointers, without their lengths.
          benchmark::DoNotOptimize(detail::chosen_coding_path().decode_samples(
              packed, static_cast<std::size_t>(K), static_cast<std::size_t>(F), p.offsets.data(),
              samples.data(), layout));
          benchmark::ClobberMemory();
        }
    };
  };
  add("decode", "samples-interleaved", p, decode_samples_in(SampleLayout::interleaved(K)));
  add("decode", "samples-channel-major", p, decode_samples_in(SampleLayout::channel_major(F)));
  add("decode", "packed_size", p, [K, F](benchmark::State& state, const Prepared& p) {
    // Measures the streams without writing samples anywhere, so no output buffer is needed.
    for (auto _ : state)
      for (const auto& packed : p.packed) benchmark::DoNotOptimize(measure_stream(K, F, packed));
  });
  add(
      "decode", "plain", p,
      [K, F](benchmark::State& state, const Prepared& p) {
        decode_all(state, p, [&](std::size_t b, double* values) {
          plain::decompress(p.packed[b].data(), F, K, values, p.scales.data());
        });
      },
      packed_bytes);
  add(
      "decode", "lz4", p,
      [](benchmark::State& state, const Prepared& p) {
        // LZ4 alone, back to int16 and no further. The summary's decode table does not use this
        // row; it takes lz4-pipeline, which ends with the same output as the codec.
        const int block_bytes = static_cast<int>(p.input.samples_per_block() * sizeof(std::int16_t));
        std::vector<char> out(block_bytes);
        for (auto _ : state)
          for (const auto& compressed : p.lz4) {
            benchmark::DoNotOptimize(LZ4_decompress_safe(compressed.data(), out.data(),
                                                         static_cast<int>(compressed.size()), block_bytes));
            benchmark::ClobberMemory();
          }
      },
      static_cast<double>(p.lz4_bytes));
  add(
      "decode", "lz4-pipeline", p,
      [K, F](benchmark::State& state, const Prepared& p) {
        const int block_bytes = static_cast<int>(p.input.samples_per_block() * sizeof(std::int16_t));
        // Holds the int16 samples between the two halves. It is reused for all blocks, as a host
        // would do, so its allocation stays out of the rate.
        std::vector<std::int16_t> samples(p.input.samples_per_block());
        decode_all(state, p, [&](std::size_t b, double* values) {
          LZ4_decompress_safe(p.lz4[b].data(), reinterpret_cast<char*>(samples.data()),
                              static_cast<int>(p.lz4[b].size()), block_bytes);
          // Adds into the magnitude row that decode_all has just cleared, so both pipelines pay
          // for the same clearing.
          scale_samples(samples.data(), K, F, p.scales.data(), values);
        });
      },
      static_cast<double>(p.lz4_bytes));
  add(
      "decode", "zstd1", p,
      [](benchmark::State& state, const Prepared& p) {
        const std::size_t block_bytes = p.input.samples_per_block() * sizeof(std::int16_t);
        std::vector<char> out(block_bytes);
        // Made once per call of the body and reused for all blocks, as on the encoding side.
        ZSTD_DCtx* context = ZSTD_createDCtx();
        for (auto _ : state)
          for (const auto& compressed : p.zstd) {
            benchmark::DoNotOptimize(
                ZSTD_decompressDCtx(context, out.data(), out.size(), compressed.data(), compressed.size()));
            benchmark::ClobberMemory();
          }
        ZSTD_freeDCtx(context);
      },
      static_cast<double>(p.zstd_bytes));
  add(
      "decode", "blosc", p,
      [](benchmark::State& state, const Prepared& p) {
        // Restores plain int16 samples, which is why the summary compares this row with
        // decode/samples and not with the decoders to doubles.
        std::vector<std::int16_t> samples(p.input.samples_per_block());
        for (auto _ : state)
          for (const auto& compressed : p.blosc) {
            benchmark::DoNotOptimize(blosc_decompress_ctx(compressed.data(), samples.data(),
                                                          samples.size() * sizeof(std::int16_t), 1));
            benchmark::ClobberMemory();
          }
      },
      static_cast<double>(p.blosc_bytes));
  add("decode", "memset", p, [](benchmark::State& state, const Prepared& p) {
    // As large as the decoder's whole output, K * F + F doubles. Filling it once per block gives
    // the rate at which memory takes that much data, without any decoding.
    std::vector<double> values(p.input.samples_per_block() + p.input.frame_count);
    for (auto _ : state)
      for (std::size_t b = 0; b < p.input.blocks.size(); ++b) {
        std::memset(values.data(), 0, values.size() * sizeof(double));
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
      }
  });
}

// Keeps each benchmark's samples per second (the median when repeated) for
// the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Runs without a rate and runs that failed are left out, so they later count as not
      // measured.
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || run.error_occurred) continue;
      // The name without an aggregate's suffix, so that a median is stored under the name that add
      // registered.
      const std::string name = run.run_name.str();
      // With repetitions, only the median aggregate is kept; the mean and the others are passed
      // over, and so are the single repetitions, which would otherwise overwrite one another.
      // Without repetitions the one run is taken as it is.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") rates_[name] = rate->second.value;
      } else if (run.repetitions <= 1) {
        rates_[name] = rate->second.value;
      }
    }
    // The usual console table is still printed as the results come in.
    ConsoleReporter::ReportRuns(runs);
  }

  // To be called after the run, as it reads only the rates gathered by ReportRuns and the sizes
  // stored in the inputs.
  void print_summary(const std::vector<Prepared>& all_inputs) const {
    // Inputs that the run's filter left out have no rates.
    std::vector<const Prepared*> inputs;
    // An input is listed as soon as one of its two main rows was measured, so a filter on encoding
    // alone still gives a table, with dashes for the multiples it cannot work out.
    for (const Prepared& p : all_inputs)
      if (rate("encode", "ostrevan", p) > 0 || rate("decode", "ostrevan", p) > 0) inputs.push_back(&p);
    std::printf(
        "\nMillions of samples per second (median); x plain = ostrevan / plain; x lz4 = ostrevan / lz4 "
        "(encode: LZ4 alone; decode: the LZ4 pipeline); %% limit = ostrevan / memcpy (encode) or memset "
        "(decode)\n");
    // The column widths repeat those of the rows below. The multiples are strings that times has
    // already padded to 8 characters, hence the bare %s there.
    std::printf("%-16s %-6s %9s %9s %8s %9s %8s %9s %9s %8s %9s\n", "input", "", "ostrevan", "plain",
                "x plain", "lz4", "x lz4", "zstd1", "limit", "% limit", "checked");
    for (const Prepared* measured : inputs)
      for (const std::string what : {"encode", "decode"}) {
        const Prepared& p = *measured;
        const bool decoding = what == "decode";
        const double codec = rate(what, "ostrevan", p);
        // The fair rival depends on the direction: LZ4 alone when encoding, but LZ4 plus scaling
        // when decoding, since the codec's decoder delivers scaled doubles and magnitudes.
        const double lz4 = rate(what, decoding ? "lz4-pipeline" : "lz4", p);
        const double machine = rate(what, decoding ? "memset" : "memcpy", p);
        std::printf("%-16s %-6s %9.0f %9.0f %s %9.0f %s %9.0f %9.0f %7.1f%%", p.input.name.c_str(),
                    what.c_str(), codec / 1e6, rate(what, "plain", p) / 1e6,
                    times(codec, rate(what, "plain", p)).c_str(), lz4 / 1e6, times(codec, lz4).c_str(),
                    rate(what, "zstd1", p) / 1e6, machine / 1e6, 100 * codec / machine);
        // The percentage is the extra time per sample. At 2,000 million samples a second unchecked
        // and 1,900 checked, 2000 / 1900 - 1 gives 5.3%.
        if (decoding)
          std::printf(" %9.0f (%.1f%% slower than unchecked)", rate(what, "checked", p) / 1e6,
                      100 * (codec / rate(what, "checked", p) - 1));
        std::printf("\n");
      }

    std::printf("\nEach path as a multiple of plain, and decoding also of the LZ4 pipeline (median rates)\n");
    std::printf("%-16s %-22s", "input", "");
    // This loop and the one in the rows walk the same list, which keeps each figure under its
    // path's name.
    for (const detail::CodingPath* path : detail::coding_paths()) std::printf(" %8s", path->name);
    std::printf("\n");
    // Encoding has no LZ4 pipeline to be compared with, so it gets one row and decoding two.
    for (const Prepared* p : inputs)
      for (const auto& [what, baseline] : {std::pair<std::string, std::string>{"encode", "plain"},
                                           {"decode", "plain"},
                                           {"decode", "lz4-pipeline"}}) {
        std::printf("%-16s %-22s", p->input.name.c_str(), (what + " x " + baseline).c_str());
        for (const detail::CodingPath* path : detail::coding_paths())
          std::printf(
              " %s",
              times(rate(what, std::string("ostrevan-") + path->name, *p), rate(what, baseline, *p)).c_str());
        std::printf("\n");
      }

    std::printf("\nThe samples as (channels, frames) arrays against interleaved ones (median rates)\n");
    std::printf("%-16s %-6s %12s %14s %8s\n", "input", "", "interleaved", "channel-major", "ratio");
    // The decoding rows were registered as samples-interleaved and samples-channel-major, while
    // the encoding ones carry no prefix.
    for (const Prepared* p : inputs)
      for (const auto& [what, prefix] :
           {std::pair<std::string, std::string>{"encode", ""}, {"decode", "samples-"}}) {
        const double interleaved = rate(what, prefix + "interleaved", *p);
        const double channel_major = rate(what, prefix + "channel-major", *p);
        // Above 1 means that the channel-major arrays were the faster ones.
        std::printf("%-16s %-6s %12.0f %14.0f %s\n", p->input.name.c_str(), what.c_str(), interleaved / 1e6,
                    channel_major / 1e6, times(channel_major, interleaved).c_str());
      }

    std::printf(
        "\nDecoding to int16 samples (interleaved) beside Blosc (lz4, clevel 5, byte shuffle, one thread), "
        "median rates; size ratios are input bytes / compressed bytes\n");
    std::printf("%-16s %9s %9s %8s %9s %7s\n", "input", "samples", "blosc", "x blosc", "ostrevan", "blosc");
    for (const Prepared* p : inputs) {
      const double samples = rate("decode", "samples", *p);
      const double blosc = rate("decode", "blosc", *p);
      // The speeds come from the run, but the two size ratios come from prepare, so they are right
      // even where a filter left a speed out.
      std::printf("%-16s %9.0f %9.0f %s %9.2f %7.2f\n", p->input.name.c_str(), samples / 1e6, blosc / 1e6,
                  times(samples, blosc, 2).c_str(),
                  static_cast<double>(input_bytes(p->input)) / static_cast<double>(p->packed_bytes),
                  static_cast<double>(input_bytes(p->input)) / static_cast<double>(p->blosc_bytes));
    }

    std::printf("\nCodes of each form, and size ratio (input bytes / packed bytes)\n");
    std::printf("%-16s %8s %8s %8s %8s %9s %6s %6s\n", "input", "nibble", "1-byte", "2-byte", "3-byte",
                "ostrevan", "lz4", "zstd1");
    // Walks all inputs, including those filtered out above, because these figures need no timing.
    for (const Prepared& p : all_inputs) {
      // Four shares between 0 and 1, in the order of the column headings; they are multiplied by
      // 100 for printing.
      const std::array<double, 4> mix = code_mix(p.input);
      const auto size_ratio = [&p](std::size_t bytes) {
        return static_cast<double>(input_bytes(p.input)) / static_cast<double>(bytes);
      };
      std::printf("%-16s %7.1f%% %7.1f%% %7.1f%% %7.1f%% %9.2f %6.2f %6.2f\n", p.input.name.c_str(),
                  100 * mix[0], 100 * mix[1], 100 * mix[2], 100 * mix[3], size_ratio(p.packed_bytes),
                  size_ratio(p.lz4_bytes), size_ratio(p.zstd_bytes));
    }
  }

 private:
  // "12.3x" ("1.23x" to two places), or a dash where either rate was not
  // measured (filtered out).
  static std::string times(double rate, double baseline, int places = 1) {
    // The dash is padded to 8 characters, the same width as "%7.1fx", so columns stay aligned with
    // or without a rate.
    char text[16] = "       -";
    // The asterisk takes the number of decimals from places. Rates of 2.5e9 and 2e8 give 12.5x.
    if (rate > 0 && baseline > 0) std::snprintf(text, sizeof text, "%7.*fx", places, rate / baseline);
    return text;
  }

  double rate(const std::string& what, const std::string& who, const Prepared& p) const {
    // Zero stands for "not measured", which is why callers test for a rate above 0.
    const auto found = rates_.find(what + "/" + who + "/" + p.input.name);
    return found == rates_.end() ? 0.0 : found->second;
  }
  // Keyed by the full benchmark name, "what/who/input".
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace ostrevan::bench

int main(int argc, char** argv) {
  using namespace ostrevan::bench;
  // Takes the library's own flags out of argv, among them the filter that decides which benchmarks
  // run.
  benchmark::Initialize(&argc, argv);
  // What every decode call pays for its floating-point guard, alone: one
  // item is one call's read and two writes of the control register.
  benchmark::RegisterBenchmark("guard/floating-point-environment", [](benchmark::State& state) {
    for (auto _ : state) {
      // Built and destroyed once per iteration. The barrier sits between the two, so that they are
      // not merged away.
      const ostrevan::detail::DefaultFloatingPointEnvironment environment;
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
  });
  // Must be complete before the first call to register_input: the benchmarks keep references to
  // its elements, and a later push_back could move them.
  std::vector<Prepared> inputs;
  for (Input& input : all_inputs(OSTREVAN_SAMPLE_DATA "/eeg-64ch-160hz.i16"))
    inputs.push_back(prepare(std::move(input)));
  // The smooth signal also in the short blocks that show each path's fixed costs.
  inputs.push_back(prepare(recut(smooth_blocks(), 160, "smooth-64x160")));
  for (const Prepared& p : inputs) register_input(p);
  // Has to be the reporter of the run itself, since it collects the rates that print_summary then
  // reads.
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary(inputs);
  benchmark::Shutdown();
  return 0;
}
