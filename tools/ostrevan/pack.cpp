// ostrevan pack: a raw recording of interleaved 16-bit samples, from a file or
// a pipe, into a recording file of blocks.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "command_line.h"
#include "container/compact_recording_writer.h"
#include "container/compact_stage.h"
#include "container/file_io.h"
#include "container/recording_header.h"
#include "container/recording_writer.h"
#include "edf_commands.h"
#include "files.h"
#include "little_endian.h"
#include "ordered_pipeline.h"
#include "output_target.h"
#include "progress_bar.h"
#include "subcommands.h"
#include "threads_option.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// One second of a 160 Hz recording, as stat cuts it.
constexpr int kDefaultBlockFrames = 160;

struct PackOptions {
  BlockCounts counts{0, kDefaultBlockFrames};
  std::string offsets;
  std::string scales;
  std::string sample_rate;
  std::string names;
  std::string from = "auto";
  int threads = 1;
  bool compact = false;
  int compact_level = container::kDefaultCompactLevel;
  std::string input_path;
  std::string output_path;
};

// An empty text means that no rate was given, and the header then holds none.
std::optional<double> sample_rate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double rate = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and stops at the first character that does not belong to the
  // number. For "160Hz" it yields 160 with stop at the H, so the comparison with end below refuses
  // it.
  const auto [stop, error] = std::from_chars(text.data(), end, rate);
  // from_chars also accepts "inf" and "nan", which is why isfinite is tested as well as the sign.
  if (error != std::errc{} || stop != end || !std::isfinite(rate) || rate <= 0)
    throw CommandError("--sample-rate: '" + text + "' is not a number of frames per second above 0");
  return rate;
}

// Bytes of input in a job of the pipeline: large enough that taking and
// emitting a job costs little beside its work.
constexpr std::size_t kJobBytes = std::size_t{1} << 20;
// Bytes of a regular file that a worker reads at once into a buffer of its
// own: few enough that they stay in its processor's cache from the kernel's
// copy to the encoder's reading (1 MiB was slower on 8 threads).
constexpr std::size_t kPieceBytes = std::size_t{1} << 17;

// Reads up to `most` bytes into the storage of `samples`, which grows with
// what arrives (to at most twice what it has received), so that counts that
// promise huge blocks cost memory only once their bytes come. Returns how
// many bytes it read.
std::size_t read_growing(InputFile& input, std::vector<std::int16_t>& samples, std::size_t most) {
  constexpr std::size_t kFirstPiece = std::size_t{1} << 16;
  std::size_t filled = 0;
  while (filled < most) {
    if (kSampleBytes * samples.size() == filled)
      samples.resize(std::min(most, std::max(kFirstPiece, 2 * filled)) / kSampleBytes);
    const std::span<std::uint8_t> room =
        std::span(reinterpret_cast<std::uint8_t*>(samples.data()), kSampleBytes * samples.size())
            .subspan(filled);
    const std::size_t got = input.read_up_to(room);
    filled += got;
    if (got < room.size()) break;
  }
  return filled;
}

// A job: the raw samples of a run of blocks, read straight into their own
// storage, and the blocks they pack into.
struct PackJob {
  std::vector<std::int16_t> samples;
  std::size_t sample_count = 0;
  bool samples_read = false;  // in `samples`: a stream's, or a file's read ahead
  std::vector<container::PackedBlock> blocks;
  std::vector<container::PackedGroupBlock> compact_blocks;  // the same, packed compact into one group
  container::CompactStage stage;                            // for all of them
  std::size_t block_count = 0;
};

void run_pack(const PackOptions& options) {
  if (options.compact && !container::compact_stage_available())
    throw CommandError("--compact: this ostrevan was built without libzstd, which the compact stage needs");
  const std::optional<int> compact_level =
      options.compact ? std::optional(options.compact_level) : std::nullopt;
  if (is_edf_input(options.input_path, options.from))
    return pack_edf_file(options.input_path, options.output_path, static_cast<unsigned>(options.threads),
                         compact_level);
  if (options.counts.channel_count == 0)
    throw CommandError("--channels is required for a raw recording (an EDF file needs no counts)");
  const BlockCounts counts = options.counts;
  container::RecordingHeader header;
  header.channel_count = counts.channel_count;
  header.frames_per_block = counts.frame_count;
  header.channel_offsets = channel_offsets(options.offsets, counts.channel_count);
  header.channel_scales = channel_scales(options.scales, counts.channel_count);
  header.sample_rate = sample_rate(options.sample_rate);
  header.channel_names = channel_names(options.names, counts.channel_count, container::kLongestChannelName);

  InputFile input(options.input_path, InputKind::file_or_stream);
  OutputTarget output(options.output_path, {input.identity()}, OutputForm::binary);

  const std::size_t frame_bytes = kSampleBytes * static_cast<std::size_t>(counts.channel_count);
  const std::size_t block_samples = counts.codes();
  const std::size_t block_bytes = kSampleBytes * block_samples;
  const std::size_t job_blocks = std::max<std::size_t>(1, kJobBytes / block_bytes);
  const std::size_t job_bytes = job_blocks * block_bytes;

  // Compact blocks are a version 2 file's, of one group; plain ones stay in
  // version 1, which every reader reads. A compact file that would be no
  // smaller than the plain one is written plain instead: a file is written
  // anew at the end, the standard output chooses from the first job's blocks
  // (compact_recording_writer.h).
  std::optional<container::RecordingWriter> plain_writer;
  std::optional<container::CompactRecordingWriter> compact_writer;
  if (options.compact)
    compact_writer.emplace(output, header, options.compact_level,
                           output.is_standard_output() ? std::optional(job_blocks) : std::nullopt);
  else
    plain_writer.emplace(output, header);
  const auto not_whole_frames = [&](std::uint64_t bytes) {
    return InputError(input.name() + " holds " + std::to_string(bytes) +
                      " bytes, which is not a whole number of frames of " +
                      counted(static_cast<std::size_t>(counts.channel_count), "channel") + " (" +
                      std::to_string(frame_bytes) + " bytes each)");
  };
  // A regular file is read at each job's offset; a stream in order, as each
  // job is taken.
  const std::optional<std::uint64_t> file_size = input.size();
  if (file_size && *file_size % frame_bytes != 0) throw not_whole_frames(*file_size);
  std::uint64_t input_bytes = 0;
  ProgressBar progress(file_size.value_or(0), ProgressUnit::bytes);

  const auto threads = static_cast<unsigned>(options.threads);
  std::vector<PackJob> ring(ring_slots(threads));
  const auto take = [&](std::size_t job, PackJob& slot) {
    slot.samples_read = !file_size;
    if (file_size) {
      const std::uint64_t start = std::uint64_t{job} * job_bytes;
      slot.sample_count =
          start >= *file_size ? 0 : std::min<std::uint64_t>(job_bytes, *file_size - start) / kSampleBytes;
    } else {
      const std::size_t got = read_growing(input, slot.samples, job_bytes);
      input_bytes += got;
      // Fewer bytes than asked for only at the end of the input.
      if (got % frame_bytes != 0) throw not_whole_frames(input_bytes);
      slot.sample_count = got / kSampleBytes;
    }
    return slot.sample_count != 0;
  };
  // A regular file's job is read whole by the reading thread when it runs
  // ahead of the workers (so that the kernel's copy overlaps the encoding),
  // or else by its worker, a piece at a time.
  const std::size_t piece_blocks = std::max<std::size_t>(1, kPieceBytes / block_bytes);
  std::vector<std::vector<std::int16_t>> pieces(threads);
  const auto pack_blocks = [&](PackJob& slot, std::size_t first_block, std::span<std::int16_t> samples) {
    swap_samples_to_or_from_little_endian(samples);
    for (std::size_t b = 0; b * block_samples < samples.size(); ++b) {
      const std::size_t start = b * block_samples;
      const auto block = samples.subspan(start, std::min(block_samples, samples.size() - start));
      if (options.compact)
        container::pack_group_block(compact_writer->groups(), 0, block, slot.compact_blocks[first_block + b],
                                    options.compact_level, &slot.stage);
      else
        container::pack_block(header, block, slot.blocks[first_block + b]);
    }
  };
  const auto read_ahead = [&](std::size_t job, PackJob& slot) {
    if (slot.samples_read) return;
    slot.samples.resize(slot.sample_count);
    input.read_exactly_at(
        std::uint64_t{job} * job_bytes,
        std::span(reinterpret_cast<std::uint8_t*>(slot.samples.data()), kSampleBytes * slot.sample_count));
    slot.samples_read = true;
  };
  const auto work = [&](std::size_t job, PackJob& slot, unsigned worker) {
    slot.block_count = (slot.sample_count + block_samples - 1) / block_samples;
    if (options.compact && slot.compact_blocks.size() < slot.block_count)
      slot.compact_blocks.resize(slot.block_count);
    if (!options.compact && slot.blocks.size() < slot.block_count) slot.blocks.resize(slot.block_count);
    if (slot.samples_read) return pack_blocks(slot, 0, std::span(slot.samples).first(slot.sample_count));
    std::vector<std::int16_t>& piece = pieces[worker];
    for (std::size_t first = 0; first < slot.block_count; first += piece_blocks) {
      const std::size_t count =
          std::min(piece_blocks * block_samples, slot.sample_count - first * block_samples);
      piece.resize(std::max(piece.size(), count));
      const std::span<std::int16_t> samples = std::span(piece).first(count);
      input.read_exactly_at(std::uint64_t{job} * job_bytes + first * block_bytes,
                            std::span(reinterpret_cast<std::uint8_t*>(samples.data()), samples.size_bytes()));
      pack_blocks(slot, first, samples);
    }
  };
  std::vector<const container::PackedBlock*> emitted;
  std::uint64_t packed_bytes = 0;
  const auto emit = [&](std::size_t, std::span<PackJob* const> jobs) {
    emitted.clear();
    for (const PackJob* slot : jobs) {
      for (std::size_t b = 0; b < slot->block_count; ++b) {
        if (options.compact)
          compact_writer->append(slot->compact_blocks[b]);
        else
          emitted.push_back(&slot->blocks[b]);
      }
      packed_bytes += kSampleBytes * slot->sample_count;
    }
    if (!options.compact) plain_writer->append_all(emitted);
    progress.update(packed_bytes);
  };
  run_ordered(threads, std::span(ring), take, read_ahead, work, emit);
  if (file_size) input_bytes = *file_size;
  if (options.compact)
    compact_writer->finish();
  else
    plain_writer->finish();
  std::uint64_t file_bytes = options.compact ? compact_writer->size() : plain_writer->size();
  const std::uint64_t frames = options.compact ? compact_writer->frame_count() : plain_writer->frame_count();
  const std::uint64_t blocks = options.compact ? compact_writer->block_count() : plain_writer->block_count();

  if (output.is_standard_output()) {
    output.commit();
    return;
  }
  std::string format;
  std::optional<OutputTarget> plain_copy;
  if (options.compact && compact_writer->plain_smaller()) {
    plain_copy.emplace(options.output_path, std::vector{input.identity()}, OutputForm::binary);
    container::FileSource written(output.written_path());
    container::write_plain_copy(written, *plain_copy);
    file_bytes = compact_writer->plain_size();
    format = "; format version 1, as plain: compact blocks would not make it smaller";
  } else if (options.compact) {
    format = "; format version 2, " + std::to_string(compact_writer->compact_block_count()) + " of " +
             counted(blocks, "block") + " compact";
  }
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.4f",
                input_bytes == 0 ? 0.0 : static_cast<double>(file_bytes) / static_cast<double>(input_bytes));
  (plain_copy ? *plain_copy : output)
      .commit(output.name() + ": " + counted(frames, "frame") + " of " +
              counted(static_cast<std::size_t>(counts.channel_count), "channel") + " in " +
              counted(blocks, "block") + ", " + counted(file_bytes, "byte") + ": " + ratio +
              " of the samples' size" + format + "\n");
}

}  // namespace

void add_pack_command(CLI::App& app) {
  auto options = std::make_shared<PackOptions>();
  CLI::App* command = app.add_subcommand("pack", "Pack a whole recording into a recording file of blocks");
  command->footer(
      "IN holds any whole number of frames of K interleaved little-endian 16-bit samples (a raw\n"
      "recording). The command cuts it into blocks of F frames (the last one shorter if need be),\n"
      "packs each as compress does and writes them to OUT as a recording file: a header with the\n"
      "counts, offsets, scales and the optional sample rate and names, then the blocks, each with\n"
      "its frame count, its stream's length and a checksum, then an index of the blocks\n"
      "(docs/file-format.md). IN may be - for the standard input and OUT - for the standard\n"
      "output. The blocks are packed on several threads; the file is the same for any number.\n"
      "An EDF or EDF+ file (known by its header, or --from edf for a pipe) needs no counts: its\n"
      "signals, annotations and every header byte go into OUT, and unpack gives the same file back.");
  add_count_option(*command, "-k,--channels", options->counts.channel_count,
                   "Channels in a block, K (a raw recording; an EDF file gives its own)");
  add_from_option(*command, options->from);
  add_frames_option(*command, options->counts.frame_count,
                    "Frames in a block, F (default 160: one second at 160 Hz)");
  add_list_option(*command, "-o,--offsets", options->offsets,
                  "One offset per channel, subtracted from its samples, e.g. 10,-5 (default: all 0)");
  add_list_option(*command, "-s,--scales", options->scales,
                  "One scale per channel for unpacking to values, each rounded to single precision "
                  "(default: all 1)");
  command->add_option("-r,--sample-rate", options->sample_rate, "Frames per second, kept in the header")
      ->type_name("HZ");
  add_list_option(*command, "-n,--names", options->names, "One name per channel, e.g. Fz,Cz,Pz");
  CLI::Option* compact =
      command->add_flag("--compact", options->compact,
                        "Code each block's stream once more with zstd where that makes it smaller (a file of "
                        "format version 2 where that makes the file smaller, else the plain file)");
  command
      ->add_option("--compact-level", options->compact_level,
                   "zstd's level for --compact, " + std::to_string(container::kLeastCompactLevel) + " to " +
                       std::to_string(container::kMostCompactLevel) + " (default " +
                       std::to_string(container::kDefaultCompactLevel) + ")")
      ->check(CLI::Range(container::kLeastCompactLevel, container::kMostCompactLevel))
      ->needs(compact)
      ->type_name("N");
  add_threads_option(*command, options->threads);
  command->add_option("IN", options->input_path, "The raw recording, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command
      ->add_option("OUT", options->output_path, "The recording file to write, or - for the standard output")
      ->required()
      ->type_name("FILE");
  command->callback([options] { run_pack(*options); });
}

}  // namespace ostrevan::tool
