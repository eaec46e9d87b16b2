// The compact stage beside the general-purpose compressors, block by block
// on one thread, on every real recording at hand: the shared one (when
// ../shared is there) and its cut in tests/data, in blocks of 4,096 and 160
// frames. Each coder codes every block on its own and decodes it back; the
// counter "stored" is its bytes over the samples' bytes, and rates count the
// samples' bytes. Rows: ostrevan plain and compact (zstd level 1, the
// default, and 19), Blosc zstd with bitshuffle at levels 5 and 9, zstd 1 and
// 19 over the raw samples, xz (preset 6) and FLAC (level 5, each channel a
// mono stream, as FLAC decorrelates only pairs).
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <blosc.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/packed_stream.h"
#include "container/compact_stage.h"

namespace ostrevan::bench {
namespace {

// Fixes the width of a frame for the whole benchmark: the files are read as interleaved frames of
// this many samples, and it is also the stride between two samples of a channel.
constexpr int kChannels = 64;

// Reads the file as int16 samples in the machine's own byte order.
std::vector<std::int16_t> read_samples(const char* path) {
  std::vector<std::int16_t> samples;
  std::FILE* file = std::fopen(path, "rb");
  // A file that cannot be opened gives an empty vector, which register_all takes as a sign to skip
  // the recording.
  if (!file) return samples;
  std::int16_t piece[4096];
  // fread counts whole samples, so an odd byte at the end of the file is not taken in, and a count
  // of 0 ends the loop at the end of the file or on an error.
  for (std::size_t got; (got = std::fread(piece, sizeof piece[0], 4096, file)) > 0;)
    samples.insert(samples.end(), piece, piece + got);
  std::fclose(file);
  return samples;
}

// One coder: encode a block (frames x channels, interleaved) into `out`
// (returns its size), decode `stored` back into `samples`.
struct Coder {
  // The coder sizes the buffer itself and may leave it longer than the stream. Only the returned
  // number of bytes counts, and run cuts the buffer to it.
  std::function<std::size_t(std::span<const std::int16_t>, int, std::vector<std::uint8_t>&)> encode;
  // The caller supplies the frame count and a span of exactly the block's samples, because the
  // stored bytes need not tell them.
  std::function<void(std::span<const std::uint8_t>, int, std::span<std::int16_t>)> decode;
};

Coder ostrevan_coder(std::optional<int> level) {
  // Held by shared_ptr because std::function needs callables that can be copied; the two lambdas,
  // and any copies of the coder, then work on the same stage.
  auto stage = std::make_shared<container::CompactStage>();
  auto scratch = std::make_shared<std::vector<std::uint8_t>>();
  Coder coder;
  // A first byte says whether the block is compact, as the block's flags do.
  coder.encode = [stage, scratch, level](std::span<const std::int16_t> samples, int frames,
                                         std::vector<std::uint8_t>& out) {
    // Upper limit for the packed stream of a block of this many frames. It sizes the scratch
    // buffer here and limits the expansion in decode.
    const std::size_t bound = stream_bound(kChannels, frames);
    scratch->resize(bound);
    const PackResult packed =
        compress_checked(kChannels, frames, samples, SampleLayout::interleaved(kChannels), {}, *scratch);
    // One byte for the flag and enough room for the stream in its plain form.
    out.resize(1 + packed.size);
    std::size_t size = 0;
    // The stage gets one byte less than the packed stream takes, so a compact form is kept only if
    // it is really smaller. For a packed stream of 1,000 bytes it has 999: a result of 700 is
    // stored as 701 bytes with the flag, and a result of 0 falls back to the plain 1,000, stored
    // as 1,001.
    if (level)
      size = stage->compress(std::span(*scratch).first(packed.size),
                             std::span(out).subspan(1, packed.size - 1), *level);
    // Must match what follows: decode looks at nothing else to tell the two forms apart.
    out[0] = size != 0;
    if (size == 0) {
      std::memcpy(out.data() + 1, scratch->data(), packed.size);
      size = packed.size;
    }
    return 1 + size;
  };
  coder.decode = [stage](std::span<const std::uint8_t> stored, int frames, std::span<std::int16_t> samples) {
    std::span<const std::uint8_t> stream = stored.subspan(1);
    // A flagged block is first expanded back to the packed stream; from there both forms take the
    // same way through decompress_samples.
    if (stored[0]) stream = stage->expand(stream, stream_bound(kChannels, frames)).stream;
    decompress_samples(kChannels, frames, stream, {}, samples, SampleLayout::interleaved(kChannels));
  };
  return coder;
}

Coder blosc_coder(int level) {
  Coder coder;
  coder.encode = [level](std::span<const std::int16_t> samples, int, std::vector<std::uint8_t>& out) {
    const std::size_t bytes = samples.size_bytes();
    // Room for a block that does not shrink, plus Blosc's header.
    out.resize(bytes + BLOSC_MAX_OVERHEAD);
    // The 2 is the size of a sample in bytes, which the bit shuffle needs to group bits of equal
    // weight. The last two arguments leave the inner block size to Blosc and use one thread.
    return static_cast<std::size_t>(blosc_compress_ctx(level, BLOSC_BITSHUFFLE, 2, bytes, samples.data(),
                                                       out.data(), out.size(), "zstd", 0, 1));
  };
  coder.decode = [](std::span<const std::uint8_t> stored, int, std::span<std::int16_t> samples) {
    blosc_decompress_ctx(stored.data(), samples.data(), samples.size_bytes(), 1);
  };
  return coder;
}

Coder zstd_coder(int level) {
  // The contexts are reused from block to block, so the rates leave out their set-up. The shared
  // pointers free them with the last copy of the coder.
  auto compressor = std::shared_ptr<ZSTD_CCtx>(ZSTD_createCCtx(), ZSTD_freeCCtx);
  auto decompressor = std::shared_ptr<ZSTD_DCtx>(ZSTD_createDCtx(), ZSTD_freeDCtx);
  Coder coder;
  coder.encode = [compressor, level](std::span<const std::int16_t> samples, int,
                                     std::vector<std::uint8_t>& out) {
    // Asked for again on each call, since a block's size can differ from that of the one before.
    out.resize(ZSTD_compressBound(samples.size_bytes()));
    return ZSTD_compressCCtx(compressor.get(), out.data(), out.size(), samples.data(), samples.size_bytes(),
                             level);
  };
  coder.decode = [decompressor](std::span<const std::uint8_t> stored, int, std::span<std::int16_t> samples) {
    ZSTD_decompressDCtx(decompressor.get(), samples.data(), samples.size_bytes(), stored.data(),
                        stored.size());
  };
  return coder;
}

Coder xz_coder() {
  Coder coder;
  coder.encode = [](std::span<const std::int16_t> samples, int, std::vector<std::uint8_t>& out) {
    out.resize(lzma_stream_buffer_bound(samples.size_bytes()));
    // Serves as the write position in the output: it goes in as 0 and comes back as the length of
    // the stream.
    std::size_t size = 0;
    // No integrity check is stored, so xz does not pay in bytes for a checksum. A failure gives
    // length 0, an empty block that cannot be decoded.
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_NONE, nullptr,
                                reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes(),
                                out.data(), &size, out.size()) != LZMA_OK)
      size = 0;
    return size;
  };
  coder.decode = [](std::span<const std::uint8_t> stored, int, std::span<std::int16_t> samples) {
    // The decoder's memory limit, set so high that it never applies.
    std::uint64_t memory = UINT64_MAX;
    std::size_t in = 0, written = 0;
    // On failure the block becomes zeros, which the comparison in run reports unless the samples
    // were all zero themselves.
    if (lzma_stream_buffer_decode(&memory, 0, nullptr, stored.data(), &in, stored.size(),
                                  reinterpret_cast<std::uint8_t*>(samples.data()), &written,
                                  samples.size_bytes()) != LZMA_OK)
      std::fill(samples.begin(), samples.end(), std::int16_t{0});
  };
  return coder;
}

// FLAC in memory: each channel of a block a mono stream, one after another,
// each with a 4-byte length before it.
struct FlacBuffer {
  // The state that libFLAC hands back to the callbacks. Encoding uses only out; decoding uses the
  // other fields.
  std::vector<std::uint8_t>* out;
  std::span<const std::uint8_t> in;
  // How much of in flac_read has already passed on.
  std::size_t position = 0;
  std::int16_t* samples = nullptr;  // channel k of the block: samples[k + f * K]
  // Frames stored so far in this channel, so that a stream of several FLAC frames is put together
  // in order.
  std::size_t written = 0;
  // The most that may be written for this channel; flac_frame stops the decoder before going past
  // it.
  std::size_t frames = 0;
};

FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t size,
                                          uint32_t, uint32_t, void* data) {
  auto* buffer = static_cast<FlacBuffer*>(data);
  // The stream grows at the end of the output, which may move the vector's memory, so flac_coder
  // keeps offsets into it and not pointers.
  buffer->out->insert(buffer->out->end(), bytes, bytes + size);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* size,
                                        void* data) {
  auto* buffer = static_cast<FlacBuffer*>(data);
  const std::size_t left = buffer->in.size() - buffer->position;
  // The slice in holds one channel's stream, so the decoder meets its end here and cannot read on
  // into the next channel.
  if (left == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  *size = std::min(*size, left);
  std::memcpy(bytes, buffer->in.data() + buffer->position, *size);
  buffer->position += *size;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data) {
  auto* buffer = static_cast<FlacBuffer*>(data);
  // Checked before writing, as a longer stream would otherwise run past the block's samples.
  if (buffer->written + frame->header.blocksize > buffer->frames)
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // The stream is mono, so only channels[0] is read, and each sample lands kChannels further on.
  // For channel 3, sample 2 goes to index 3 + 2 * 64 = 131 of the block.
  for (std::uint32_t i = 0; i < frame->header.blocksize; ++i)
    buffer->samples[(buffer->written + i) * kChannels] = static_cast<std::int16_t>(channels[0][i]);
  buffer->written += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC requires an error callback. This one does nothing, and wrong samples show up in the
// comparison in run.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

Coder flac_coder() {
  Coder coder;
  coder.encode = [](std::span<const std::int16_t> samples, int frames, std::vector<std::uint8_t>& out) {
    out.clear();
    // libFLAC takes its samples as 32-bit integers, so each channel is gathered and widened here
    // first.
    std::vector<FLAC__int32> channel(static_cast<std::size_t>(frames));
    for (int k = 0; k < kChannels; ++k) {
      // The length is known only once the stream is finished, so its 4 bytes are reserved now and
      // filled in at the end.
      const std::size_t start = out.size();
      out.resize(start + 4);
      FlacBuffer buffer{&out, {}, 0, nullptr, 0, 0};
      // A new encoder for each channel, with its settings made before init_stream, after which
      // libFLAC no longer accepts them.
      FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
      FLAC__stream_encoder_set_channels(encoder, 1);
      FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
      FLAC__stream_encoder_set_sample_rate(encoder, 160);
      FLAC__stream_encoder_set_compression_level(encoder, 5);
      // Makes a whole channel of the block one FLAC frame. FLAC allows no block size below 16,
      // which a short last block could fall under.
      FLAC__stream_encoder_set_blocksize(encoder, static_cast<uint32_t>(std::max(frames, 16)));
      // No seek or tell callback is given, so the encoder cannot return to its header to complete
      // it; the decoder therefore runs to the end of the stream.
      FLAC__stream_encoder_init_stream(encoder, flac_write, nullptr, nullptr, nullptr, &buffer);
      for (int f = 0; f < frames; ++f)
        channel[static_cast<std::size_t>(f)] = samples[static_cast<std::size_t>(f * kChannels + k)];
      FLAC__stream_encoder_process_interleaved(encoder, channel.data(), static_cast<uint32_t>(frames));
      // Writes out what the encoder still holds, through flac_write, so it must come before the
      // length is taken.
      FLAC__stream_encoder_finish(encoder);
      FLAC__stream_encoder_delete(encoder);
      const auto length = static_cast<std::uint32_t>(out.size() - start - 4);
      std::memcpy(out.data() + start, &length, 4);
    }
    return out.size();
  };
  coder.decode = [](std::span<const std::uint8_t> stored, int frames, std::span<std::int16_t> samples) {
    std::size_t at = 0;
    for (int k = 0; k < kChannels; ++k) {
      std::uint32_t length;
      std::memcpy(&length, stored.data() + at, 4);
      // The output pointer starts at channel k of the first frame, and flac_frame steps on from
      // there frame by frame.
      FlacBuffer buffer{nullptr, stored.subspan(at + 4, length),  0, samples.data() + k,
                        0,       static_cast<std::size_t>(frames)};
      FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
      FLAC__stream_decoder_init_stream(decoder, flac_read, nullptr, nullptr, nullptr, nullptr, flac_frame,
                                       nullptr, flac_error, &buffer);
      FLAC__stream_decoder_process_until_end_of_stream(decoder);
      FLAC__stream_decoder_delete(decoder);
      // Steps over the length and the stream to the next channel, in the order in which encode
      // wrote them.
      at += 4 + length;
    }
  };
  return coder;
}

struct Input {
  std::string name;
  std::vector<std::int16_t> samples;
};

// The library may call this several times while it looks for a suitable iteration count; the
// encoding and the check before the loop are repeated then but not timed.
void run(benchmark::State& state, const Input& input, int frames_per_block, const Coder& coder,
         bool decoding) {
  const std::size_t block_samples = static_cast<std::size_t>(frames_per_block) * kChannels;
  std::vector<std::vector<std::uint8_t>> stored;
  std::size_t stored_bytes = 0;
  // The last block may be shorter: 400 frames in blocks of 160 give 160, 160 and 80.
  for (std::size_t at = 0; at < input.samples.size(); at += block_samples) {
    const std::size_t count = std::min(block_samples, input.samples.size() - at);
    stored.emplace_back();
    // encode fills the buffer first, and the resize then cuts it to the returned length, so
    // stored_bytes counts only real stream bytes.
    stored.back().resize(coder.encode(std::span(input.samples).subspan(at, count),
                                      static_cast<int>(count / kChannels), stored.back()));
    stored_bytes += stored.back().size();
  }
  // Every coder gives the samples back bit for bit, or its row is wrong.
  std::vector<std::int16_t> decoded(input.samples.size());
  for (std::size_t b = 0; b < stored.size(); ++b) {
    const std::size_t at = b * block_samples, count = std::min(block_samples, input.samples.size() - at);
    coder.decode(stored[b], static_cast<int>(count / kChannels), std::span(decoded).subspan(at, count));
  }
  if (decoded != input.samples) {
    // Marks the row as failed; the function must return before the timed loop is entered.
    state.SkipWithError("the decoded samples differ");
    return;
  }
  // Takes the streams of the timed encoding, so that the checked ones in stored stay as they are.
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    for (std::size_t b = 0; b < stored.size(); ++b) {
      const std::size_t at = b * block_samples, count = std::min(block_samples, input.samples.size() - at);
      const int frames = static_cast<int>(count / kChannels);
      if (decoding)
        coder.decode(stored[b], frames, std::span(decoded).subspan(at, count));
      else
        benchmark::DoNotOptimize(coder.encode(std::span(input.samples).subspan(at, count), frames, scratch));
    }
    benchmark::ClobberMemory();
  }
  // Raw sample bytes in both directions, so coders with different compression can be compared
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.samples.size() * sizeof(std::int16_t)));
  // Smaller is better: 0.4 means that the streams take 40% of the raw size.
  state.counters["stored"] =
      static_cast<double>(stored_bytes) / static_cast<double>(input.samples.size() * sizeof(std::int16_t));
}

void register_all() {
  // Static, because the benchmarks run after this function has returned and hold references to the
  // elements. Both recordings are added before the first registration, so no element moves
  // afterwards.
  static std::vector<Input> inputs;
  inputs.push_back({"recording", read_samples(OSTREVAN_SAMPLE_DATA "/eeg-64ch-160hz.i16")});
  inputs.push_back({"cut", read_samples(OSTREVAN_SOURCE_DIR "/tests/data/eeg-64ch-160hz-4s.i16")});
  // Static for the same reason. Each coder, with its contexts and scratch memory, is shared by all
  // benchmarks that use it, which works as they run one after another.
  static const std::vector<std::pair<std::string, Coder>> coders = {
      {"ostrevan_plain", ostrevan_coder(std::nullopt)},
      {"ostrevan_compact_1", ostrevan_coder(1)},
      {"ostrevan_compact_19", ostrevan_coder(19)},
      {"blosc_zstd_bitshuffle_5", blosc_coder(5)},
      {"blosc_zstd_bitshuffle_9", blosc_coder(9)},
      {"zstd_1", zstd_coder(1)},
      {"zstd_19", zstd_coder(19)},
      {"xz_6", xz_coder()},
      {"flac_5", flac_coder()},
  };
  for (const Input& input : inputs) {
    // The recording's file was absent or empty.
    if (input.samples.empty()) continue;
    for (const int frames : {4096, 160})
      for (const auto& [name, coder] : coders)
        for (const bool decoding : {false, true})
          benchmark::RegisterBenchmark(
              (input.name + "/" + std::to_string(frames) + "/" + name + (decoding ? "/decode" : "/encode"))
                  .c_str(),
              [&input, frames, &coder = coder, decoding](benchmark::State& state) {
                // input and coder refer to the static lists above, while frames and decoding are
                // copies.
                run(state, input, frames, coder, decoding);
              })
              ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace ostrevan::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must come before the run, which covers only what has been registered by then.
  ostrevan::bench::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
