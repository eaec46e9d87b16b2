// ostrevan stat: what the codec makes of a whole recording, cut into blocks.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

#include "codec/packed_stream.h"
#include "command_line.h"
#include "files.h"
#include "little_endian.h"
#include "progress_bar.h"
#include "stream_walk.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// One second of a 160 Hz recording, the block that the sample recording is cut into.
constexpr int kDefaultBlockFrames = 160;

struct StatOptions {
  BlockCounts counts{0, kDefaultBlockFrames};
  std::string recording_path;
};

struct Totals {
  std::uint64_t frames = 0;
  std::uint64_t blocks = 0;
  std::uint64_t stream_bytes = 0;
  FormCounts codes_by_form{};
  std::chrono::nanoseconds encode_time{};
  std::chrono::nanoseconds decode_time{};
  std::uint64_t samples_changed = 0;  // by the round trip; 0 unless the codec is broken
};

// Runs `work` once and gives its wall time on the steady clock, which does not step back when the
// system time is set. Only what stands inside the lambda is measured, so callers keep setup and
// checks outside it.
template <typename Work>
std::chrono::nanoseconds timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::steady_clock::now() - start;
}

// Encodes and decodes one block as a host would, offsets 0 and scales 1, and
// adds what it cost and what the stream holds to `totals`.
class BlockCoder {
 public:
  // The buffers are made once, for the largest block, so that no allocation of theirs falls inside
  // the timed calls; `code` must not be given more frames or channels than this. `values_` has one
  // row more than there are channels, for the magnitudes: 2 channels of 160 frames make 3 x 160 =
  // 480 doubles.
  BlockCoder(int channel_count, int frame_count)
      : offsets_(static_cast<std::size_t>(channel_count), 0),
        scales_(static_cast<std::size_t>(channel_count), 1.0f),
        packed_(compress_capacity(static_cast<std::int16_t>(channel_count),
                                  static_cast<std::int16_t>(frame_count))),
        values_(static_cast<std::size_t>(channel_count + 1) * static_cast<std::size_t>(frame_count)) {}

  void code(std::span<const std::int16_t> samples, BlockCounts block, Totals& totals) {
    std::size_t reported_length = 0;
    totals.encode_time += timed([&] {
      reported_length =
          compress(block.channels(), block.frames(), offsets_.data(), samples.data(), packed_.data());
    });
    // The length that compress reports is one more than the bytes of stream: a report of 101
    // leaves a stream of 100 bytes.
    const std::span<const std::uint8_t> stream(packed_.data(), reported_length - 1);
    totals.stream_bytes += stream.size();
    const Walk walk = walk_stream(stream, block, [&](const Code& code) {
      ++totals.codes_by_form[static_cast<std::size_t>(code.form)];
    });
    // A stream may neither end inside a code nor go on after the last one; either way the reported
    // length and the codes disagree, which is a fault of the codec. The block number counts from
    // 0, because code_recording raises `totals.blocks` only after this call.
    if (walk.shortfall || walk.bytes_used != stream.size())
      throw CodecFault("block " + std::to_string(totals.blocks) + ": compress reported " +
                       counted(stream.size(), "byte") + " of stream, whose codes take " +
                       counted(walk.bytes_used, "byte") + (walk.shortfall ? " before they run out" : ""));

    const auto frames = static_cast<std::size_t>(block.frame_count);
    const auto channels = static_cast<std::size_t>(block.channel_count);
    // The magnitude row follows the channel rows. The buffer is reused, so without this the row
    // would still hold what the previous block left there when decompress runs.
    std::fill_n(values_.begin() + static_cast<std::ptrdiff_t>(channels * frames), frames, 0.0);
    totals.decode_time += timed(
        [&] { decompress(stream.data(), block.frames(), block.channels(), values_.data(), scales_.data()); });
    // Decoded values lie channel after channel, the samples frame after frame: with 2 channels of
    // 3 frames, channel 1 in frame 0 is values_[3] and samples[1]. Every 16-bit integer is exact
    // in a double, so with offset 0 and scale 1 the comparison needs no tolerance.
    for (std::size_t channel = 0; channel < channels; ++channel)
      for (std::size_t frame = 0; frame < frames; ++frame)
        totals.samples_changed += values_[channel * frames + frame] != samples[frame * channels + channel];
  }

 private:
  std::vector<std::int16_t> offsets_;
  std::vector<float> scales_;
  std::vector<std::uint8_t> packed_;
  std::vector<double> values_;
};

double per_second(std::uint64_t samples, std::chrono::nanoseconds time) {
  return static_cast<double>(samples) / std::chrono::duration<double>(time).count();
}

// Relies on what run_stat did before: an empty recording is refused, so no division here is by
// zero samples, and a changed sample has thrown, so the last line can state its result without a
// test.
void print_report(const StatOptions& options, const Totals& totals) {
  const std::uint64_t samples = totals.frames * static_cast<std::uint64_t>(options.counts.channel_count);
  const std::uint64_t sample_bytes = kSampleBytes * samples;
  std::printf("recording  %s: %s of %s, %s in %s\n", options.recording_path.c_str(),
              counted(totals.frames, "frame").c_str(),
              counted(static_cast<std::size_t>(options.counts.channel_count), "channel").c_str(),
              counted(samples, "sample").c_str(), counted(sample_bytes, "byte").c_str());
  std::printf("blocks     %llu of up to %d frames\n", static_cast<unsigned long long>(totals.blocks),
              options.counts.frame_count);
  // For example, 320 samples take 640 bytes; streams of 320 bytes then print as 0.5000 of their
  // size and 8.000 bits per sample.
  std::printf("streams    %llu bytes: %.4f of the samples' size, %.3f bits per sample\n",
              static_cast<unsigned long long>(totals.stream_bytes),
              static_cast<double>(totals.stream_bytes) / static_cast<double>(sample_bytes),
              8.0 * static_cast<double>(totals.stream_bytes) / static_cast<double>(samples));
  std::printf("forms     %s\n", form_shares(totals.codes_by_form, samples).c_str());
  std::printf("encode     %.1f million samples/s\n", per_second(samples, totals.encode_time) / 1e6);
  std::printf("decode     %.1f million samples/s\n", per_second(samples, totals.decode_time) / 1e6);
  std::printf("round trip every sample decoded to its own value\n");
}

// The recording is a regular file, so its size is known before it is read.
void check_whole_frames(const InputFile& recording, int channel_count) {
  // With 4 channels a frame takes 8 bytes, so a file of 20 bytes leaves a remainder of 4 and is
  // refused. An empty file would pass that test, hence its own check before it.
  const std::uint64_t frame_bytes = kSampleBytes * static_cast<std::uint64_t>(channel_count);
  const std::uint64_t size = recording.size().value();
  if (size == 0) throw InputError(recording.name() + " holds no samples");
  if (size % frame_bytes != 0)
    throw InputError(recording.name() + " holds " + std::to_string(size) +
                     " bytes, which is not a whole number of frames of " + std::to_string(channel_count) +
                     " channels (" + std::to_string(frame_bytes) + " bytes each)");
}

Totals code_recording(InputFile& recording, BlockCounts counts) {
  const std::uint64_t total_frames =
      recording.size().value() / (kSampleBytes * static_cast<std::uint64_t>(counts.channel_count));
  // Blocks no longer than the recording, so that memory follows its size.
  const BlockCounts largest{counts.channel_count,
                            static_cast<int>(std::min<std::uint64_t>(counts.frame_count, total_frames))};
  std::vector<std::uint8_t> bytes(kSampleBytes * largest.codes());
  std::vector<std::int16_t> samples(largest.codes());
  BlockCoder coder(largest.channel_count, largest.frame_count);
  Totals totals;
  ProgressBar progress(total_frames);
  // A recording of 400 frames in blocks of 160 gives blocks of 160, 160 and 80 frames; the shorter
  // one uses only the front of the buffers.
  while (totals.frames < total_frames) {
    // The last block takes the frames that are left.
    const auto frames =
        static_cast<int>(std::min<std::uint64_t>(largest.frame_count, total_frames - totals.frames));
    const BlockCounts block{counts.channel_count, frames};
    const std::span<std::int16_t> block_samples(samples.data(), block.codes());
    recording.read_exactly(std::span(bytes.data(), kSampleBytes * block.codes()));
    read_samples(bytes, block_samples);
    coder.code(block_samples, block, totals);
    totals.frames += static_cast<std::uint64_t>(frames);
    ++totals.blocks;
    progress.update(totals.frames);
  }
  return totals;
}

void run_stat(const StatOptions& options) {
  InputFile recording(options.recording_path, InputKind::regular_file);
  check_whole_frames(recording, options.counts.channel_count);
  const Totals totals = code_recording(recording, options.counts);
  // Tested after the whole recording is coded, so that the message counts every changed sample
  // rather than those of the first bad block.
  if (totals.samples_changed != 0)
    throw CodecFault(counted(totals.samples_changed, "sample") + " did not survive the round trip");
  print_report(options, totals);
}

}  // namespace

void add_stat_command(CLI::App& app) {
  // The callback runs during parsing, after this function has returned, and the options write into
  // these fields until then; the shared pointer captured by the callback keeps them alive.
  auto options = std::make_shared<StatOptions>();
  CLI::App* command = app.add_subcommand("stat", "Measure the codec on a recording");
  command->footer(
      "RECORDING holds any whole number of frames of K interleaved little-endian 16-bit samples.\n"
      "The command cuts it into blocks of F frames (the last one shorter if need be), encodes and\n"
      "decodes each as a host would (offsets 0, scales 1), checks that every sample comes back, and\n"
      "reports the size of the streams against the samples, the share of each form among the codes\n"
      "and the speed of compress and decompress in samples per second. A progress bar shows on\n"
      "stderr when it is a terminal and the run takes longer than a second.");
  add_channels_option(*command, options->counts.channel_count);
  add_frames_option(*command, options->counts.frame_count,
                    "Frames in a block, F (default 160: one second at 160 Hz)");
  command->add_option("RECORDING", options->recording_path, "The samples")->required()->type_name("FILE");
  command->callback([options] { run_stat(*options); });
}

}  // namespace ostrevan::tool
