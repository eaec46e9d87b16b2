// The checked C interface as hosts use it: the library loaded by file name
// (libostrevan-1.dll under Wine, libostrevan.so.1 natively), each function
// bound by the name the header declares, every buffer placed against a page
// that may not be touched, so that a read or write one element too far
// faults at once.
//
// Bad inputs give their status and touch nothing outside the lengths given;
// good ones give the samples back bit for bit and the plain decoder's doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/guarded_buffer.h"
#include "support/layout_cases.h"
#include "support/loaded_c_interface.h"
#include "support/oracle_stream.h"
#include "support/random_blocks.h"
#include "support/recording.h"

namespace ostrevan::test {
namespace {

// count elements of T that end where an unreadable page begins, filled with
// `fill` (a byte pattern).
template <class T>
class Guarded {
 public:
  // `count` is in elements while the buffer is sized in bytes, and the fill repeats byte by byte.
  // The default turns a short into 0xA5A5, which is neither zero nor one of the small samples used
  // below, so an output the library never wrote shows up in a comparison.
  explicit Guarded(std::size_t count, std::uint8_t fill = 0xA5) : buffer_(count * sizeof(T)), count_(count) {
    std::memset(buffer_.data(), fill, buffer_.size());
  }
  // A copy of `source`.
  explicit Guarded(std::span<const T> source) : Guarded(source.size()) {
    // An empty span may hold a null pointer, and memcpy must not be given one even for zero bytes.
    // A stream cut to 0 bytes comes through here.
    if (!source.empty()) std::memcpy(data(), source.data(), source.size_bytes());
  }
  // The const covers the wrapper and not the elements, so a Guarded declared const still hands out
  // a writable pointer.
  T* data() const { return reinterpret_cast<T*>(buffer_.data()); }
  std::size_t size() const { return count_; }
  // The bytes, to compare before and after.
  Bytes bytes() const { return Bytes(buffer_.data(), buffer_.data() + buffer_.size()); }
  std::vector<T> elements() const { return std::vector<T>(data(), data() + count_); }

 private:
  GuardedBuffer buffer_;
  std::size_t count_;
};

// One code per channel and frame, without the magnitude row. The counts must not be negative: the
// cast would turn -1 into a huge size.
std::size_t codes_of(int channel_count, int frame_count) {
  return static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
}

// The loaded library's checked calls as the layout tables take them
// (support/layout_cases.h): each span as its pointer and length, the layout
// as its two strides.
struct LoadedCheckedApi {
  // Held by reference, so the loaded library has to outlive the adapter. The tests below build the
  // adapter as a temporary inside the call that uses it.
  const LoadedCInterface& c;

  PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> samples,
                              SampleLayout layout, std::span<const std::int16_t> channel_offsets,
                              std::span<std::uint8_t> stream) const {
    // A start value that the library has to replace: if it left the size alone, the result would
    // carry 12345.
    std::size_t size = 12345;
    const ostrevan_status status =
        c.compress_checked(channel_count, frame_count, samples.data(), samples.size(), layout.channel_stride,
                           layout.frame_stride, channel_offsets.data(), channel_offsets.size(), stream.data(),
                           stream.size(), &size);
    // The cast keeps the number, so the C statuses and the codec's must be numbered alike for the
    // shared tables to compare them.
    return {static_cast<Status>(status), size};
  }
  Status decompress_samples(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                            std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples,
                            SampleLayout layout) const {
    return static_cast<Status>(c.decompress_samples(
        channel_count, frame_count, stream.data(), stream.size(), channel_offsets.data(),
        channel_offsets.size(), samples.data(), samples.size(), layout.channel_stride, layout.frame_stride));
  }
};

TEST(CInterface, PacksAndUnpacksEveryLayoutAsInterleaved) {
  LoadedCInterface c;
  expect_every_layout_packs_and_unpacks_as_interleaved(LoadedCheckedApi{c});
}

TEST(CInterface, GivesEachStrideAndBufferSizeItsStatus) {
  LoadedCInterface c;
  expect_the_layout_statuses(LoadedCheckedApi{c});
}

TEST(CInterface, ZeroesOnlyTheSamplesOfAShortStream) {
  LoadedCInterface c;
  expect_a_short_stream_zeroes_only_the_samples(LoadedCheckedApi{c});
}

// Three sources have to agree: the library that was loaded, the header this test was compiled with
// and the version the build passes in. A library left over from another version fails here.
TEST(CInterface, ReportsItsVersionAsTheHeaderAndTheBuildDo) {
  LoadedCInterface c;
  EXPECT_STREQ(c.version(), OSTREVAN_VERSION_STRING);
  EXPECT_STREQ(c.version(), OSTREVAN_PROJECT_VERSION);
  EXPECT_EQ(c.version_number(), OSTREVAN_VERSION_NUMBER);
  // Puts the string together from its three numbers, so that raising one macro and forgetting the
  // string is noticed.
  EXPECT_EQ(std::to_string(OSTREVAN_VERSION_MAJOR) + "." + std::to_string(OSTREVAN_VERSION_MINOR) + "." +
                std::to_string(OSTREVAN_VERSION_PATCH),
            OSTREVAN_VERSION_STRING);
}

TEST(CInterface, GivesEachStatusItsSentence) {
  LoadedCInterface c;
  const struct {
    ostrevan_status status;
    Status codec_status;
  } statuses[] = {{OSTREVAN_OK, Status::ok},
                  {OSTREVAN_STREAM_TOO_SHORT, Status::stream_too_short},
                  {OSTREVAN_COUNT_OUT_OF_RANGE, Status::count_out_of_range},
                  {OSTREVAN_BUFFER_TOO_SMALL, Status::buffer_too_small},
                  {OSTREVAN_NULL_POINTER, Status::null_pointer},
                  {OSTREVAN_BAD_LAYOUT, Status::bad_layout}};
  // Compares the text and not the pointers, since the loaded library and this program may each
  // hold their own copy of a sentence.
  for (const auto& s : statuses) EXPECT_STREQ(c.status_text(s.status), status_text(s.codec_status));
  EXPECT_STREQ(c.status_text(OSTREVAN_OK), "ok");
  // The list above has six statuses. A number outside them must still give a readable string.
  EXPECT_STREQ(c.status_text(static_cast<ostrevan_status>(6)), "unknown status");
  EXPECT_STREQ(c.status_text(static_cast<ostrevan_status>(7)), "unknown status");
}

TEST(CInterface, GivesTheLargestStreamAsTheCapacityForCompressChecked) {
  LoadedCInterface c;
  EXPECT_EQ(c.stream_bound(2, 3), stream_bound(2, 3));
  // 32767 x 32767 is 1,073,676,289 codes, and at three and a half bytes each, rounded up, that
  // makes 3,757,867,012. The result is beyond a signed 32-bit integer but fits an unsigned one, so
  // a bound computed in int would fail here.
  EXPECT_EQ(c.stream_bound(32767, 32767), 3757867012u);
  // A refused count gives 0. 65696 is 65536 + 160, so a library that narrowed the count to 16 bits
  // before checking it would take it for a valid 160.
  for (const auto& [k, f] : {std::pair{0, 1}, {1, 0}, {-1, 4}, {32768, 1}, {1, 65696}})
    EXPECT_EQ(c.stream_bound(k, f), 0u);
}

// A block of one kind of step, so that truncation falls inside each form.
Block block_of_steps(const std::string& kind, std::int16_t channel_count, std::int16_t frame_count) {
  // The seed depends on the length of the name and the channel count, so each run cuts the same
  // blocks: "nibbles" with one channel is seeded with 7 x 31 + 1 = 218.
  std::mt19937 random(static_cast<unsigned>(kind.size() * 31 + static_cast<unsigned>(channel_count)));
  // Supplies the offsets, the scales and a sample array of the right size; the loops below
  // overwrite all of its samples.
  Block block = random_block(random, channel_count, frame_count);
  // `least` and `limit` bound the size of a step, both included, and the four ranges follow on
  // from each other: 0 to 7, 8 to 127, 128 to 1023 and 1024 to 32767.
  const int limit = kind == "nibbles" ? 7 : kind == "one-byte" ? 127 : kind == "two-byte" ? 1023 : 32767;
  const int least = kind == "nibbles" ? 0 : kind == "one-byte" ? 8 : kind == "two-byte" ? 128 : 1024;
  const auto channels = static_cast<std::size_t>(channel_count);
  // Not reset between channels: the first step of a channel counts from the last value of the
  // channel before it. Resetting it would make those first steps differ from the ones drawn, and
  // they could fall into another form.
  std::int16_t running_value = 0;
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < static_cast<std::size_t>(frame_count); ++f) {
      // The + 1 makes the upper limit reachable: for "one-byte" this is 8 plus a remainder of 0 to
      // 119, so 8 to 127.
      int step = least + static_cast<int>(random() % static_cast<unsigned>(limit - least + 1));
      if (random() % 2) step = -step;
      // The two-byte range is not symmetric: it goes up to 1023 but down to -896. A drawn -1000
      // therefore becomes -896, which keeps the block to one form.
      if (kind == "two-byte" && step < -896) step = -896;
      // Large steps soon leave the 16-bit range, so the sum wraps. The difference between
      // neighbours, taken modulo 65536, is still the step that was drawn.
      running_value = wrapping_add(running_value, step);
      // Adds the channel's offset, which compressing takes off again. The loops go channel by
      // channel, while the samples lie frame by frame, hence the index.
      block.samples[f * channels + k] = wrapping_add(running_value, block.offsets[k]);
    }
  return block;
}

// Twelve blocks of a single form and six mixed ones. They are small because the test decodes each
// one at every shorter length. The 1 x 5 shape has an odd number of codes, so its last nibble has
// no partner.
std::vector<Block> blocks_to_cut() {
  std::vector<Block> blocks;
  for (const std::string kind : {"nibbles", "one-byte", "two-byte", "three-byte"})
    for (const auto& [k, f] : {std::pair<std::int16_t, std::int16_t>{1, 5}, {2, 3}, {3, 4}})
      blocks.push_back(block_of_steps(kind, k, f));
  std::mt19937 random(21);
  for (int i = 0; i < 6; ++i) blocks.push_back(random_shaped_block(random, 4, 9));
  return blocks;
}

TEST(CInterface, ReportsAStreamCutAtEveryLengthAndZeroesTheOutput) {
  LoadedCInterface c;
  for (const Block& block : blocks_to_cut()) {
    const int k = block.channel_count;
    const int f = block.frame_count;
    const std::size_t codes = codes_of(k, f);
    // Taken from the oracle and not from the library's compressor, so that a fault in compressing
    // cannot hide one in decoding.
    const Bytes stream = oracle_stream(block);
    SCOPED_TRACE(testing::Message() << "K " << k << ", F " << f << ": " << hex(stream));
    const Guarded<float> scales(block.scales);
    const Guarded<short> offsets(block.offsets);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut to " << cut << " bytes");
      // The copy ends at the cut, right against the guarded page. Passing the whole stream with a
      // smaller length would leave the missing bytes readable, and an overrun would go unnoticed.
      const Guarded<std::uint8_t> packed{std::span(stream).first(cut)};
      std::size_t size = 99;
      EXPECT_EQ(c.measure_stream(k, f, packed.data(), cut, &size), OSTREVAN_STREAM_TOO_SHORT);
      EXPECT_EQ(size, 0u);
      for (const int magnitude_row : {1, 0}) {
        // The magnitude row adds one value per frame: 2 channels x 3 frames take 9 doubles with it
        // and 6 without.
        Guarded<double> values(codes + (magnitude_row ? static_cast<std::size_t>(f) : 0));
        EXPECT_EQ(c.decompress_values(k, f, packed.data(), cut, scales.data(), scales.size(), values.data(),
                                      values.size(), magnitude_row),
                  OSTREVAN_STREAM_TOO_SHORT);
        // The buffer began as 0xA5 bytes, so zeros here were written by the call, including those
        // in the magnitude row. Comparing bits also tells 0.0 from -0.0, which == would not.
        EXPECT_EQ(bit_patterns(values.elements()), bit_patterns(std::vector<double>(values.size(), 0.0)));
      }
      Guarded<short> samples(codes);
      EXPECT_EQ(c.decompress_samples(k, f, packed.data(), cut, offsets.data(), offsets.size(), samples.data(),
                                     samples.size(), 1, k),
                OSTREVAN_STREAM_TOO_SHORT);
      EXPECT_EQ(samples.elements(), std::vector<short>(codes, 0));
    }
    // The counterpart of the cuts: at its full length the same stream is accepted and measured to
    // its last byte, so the refusals above come from the missing bytes.
    const Guarded<std::uint8_t> whole(stream);
    std::size_t size = 0;
    EXPECT_EQ(c.measure_stream(k, f, whole.data(), whole.size(), &size), OSTREVAN_OK);
    EXPECT_EQ(size, stream.size());
  }
}

// One call of each checked function on the block 2 x 3 of the format's
// example, whose arguments a case then spoils. Outputs are guarded and
// compared whole after a refused call.
struct Arguments {
  // The defaults make a valid call, so a case sets just what it spoils.
  int channel_count = 2;
  int frame_count = 3;
  // `null_packed` stands for the output buffer when compressing and for the input stream in the
  // other calls.
  bool null_packed = false, null_offsets = false, null_samples = false, null_scales = false,
       null_values = false, null_size = false;
  // Elements taken off the exact size of a buffer. `packed_shortfall` shortens the output of
  // compressing and leaves the input streams whole.
  std::size_t packed_shortfall = 0, offset_shortfall = 0, sample_shortfall = 0, scale_shortfall = 0,
              value_shortfall = 0;
};

struct BadInputCase {
  std::string name;
  Arguments arguments;
};

std::vector<BadInputCase> bad_input_cases() {
  std::vector<BadInputCase> cases;
  // The last two counts look valid once cut to 16 bits: 65696 becomes 160 and -65533 becomes 3.
  // They catch a check made after narrowing.
  for (const int count : {0, -1, 32768, 65696, -65533}) {
    Arguments channels, frames;
    channels.channel_count = count;
    frames.frame_count = count;
    cases.push_back({"channel count " + std::to_string(count), channels});
    cases.push_back({"frame count " + std::to_string(count), frames});
  }
  // Returns valid arguments with one member changed, the member being given as a pointer to
  // member.
  const auto with = [](auto member, auto value) {
    Arguments a;
    a.*member = value;
    return a;
  };
  cases.push_back({"capacity one short", with(&Arguments::packed_shortfall, std::size_t{1})});
  cases.push_back({"offsets one short", with(&Arguments::offset_shortfall, std::size_t{1})});
  cases.push_back({"samples one short", with(&Arguments::sample_shortfall, std::size_t{1})});
  cases.push_back({"scales one short", with(&Arguments::scale_shortfall, std::size_t{1})});
  cases.push_back({"values one short", with(&Arguments::value_shortfall, std::size_t{1})});
  cases.push_back({"null stream or packed buffer", with(&Arguments::null_packed, true)});
  cases.push_back({"null offsets with a count", with(&Arguments::null_offsets, true)});
  cases.push_back({"null samples", with(&Arguments::null_samples, true)});
  cases.push_back({"null scales", with(&Arguments::null_scales, true)});
  cases.push_back({"null values", with(&Arguments::null_values, true)});
  cases.push_back({"null size", with(&Arguments::null_size, true)});
  // A null pointer is found before a bad count, a bad count before a short buffer.
  Arguments short_and_bad = with(&Arguments::scale_shortfall, std::size_t{1});
  // Two faults at once: the count is expected to win over the short buffer.
  short_and_bad.frame_count = 32768;
  cases.push_back({"scales one short and a count too large", short_and_bad});
  Arguments both = with(&Arguments::null_samples, true);
  // The null pointer is expected to win over the count. A function that takes no samples reports
  // the count instead.
  both.channel_count = 0;
  cases.push_back({"null samples and no channels", both});
  return cases;
}

// Which arguments a function takes, and so which status a case gives it:
// the header's order is null pointers, then counts, then lengths.
enum Takes { kPacked = 1, kOffsets = 2, kSamples = 4, kScales = 8, kValues = 16, kSize = 32, kCapacity = 64 };

// `takes` is a sum of Takes flags. A fault in an argument the function doesn't take is ignored, so
// a case with short scales still expects compressing to succeed, and its output is then checked.
// The order of the three tests is the order of precedence.
int expected_status(const Arguments& a, int takes) {
  if (((takes & kPacked) && a.null_packed) || ((takes & kOffsets) && a.null_offsets) ||
      ((takes & kSamples) && a.null_samples) || ((takes & kScales) && a.null_scales) ||
      ((takes & kValues) && a.null_values) || ((takes & kSize) && a.null_size))
    return OSTREVAN_NULL_POINTER;
  // Treats counts other than 2 and 3 as out of range, which holds for the cases above. A case with
  // another valid shape would need this line changed.
  if (a.channel_count != 2 || a.frame_count != 3) return OSTREVAN_COUNT_OUT_OF_RANGE;
  // The capacity has a flag of its own because measuring and decompressing take the stream pointer
  // too, yet are given the stream at full length.
  if (((takes & kCapacity) && a.packed_shortfall) || ((takes & kOffsets) && a.offset_shortfall) ||
      ((takes & kSamples) && a.sample_shortfall) || ((takes & kScales) && a.scale_shortfall) ||
      ((takes & kValues) && a.value_shortfall))
    return OSTREVAN_BUFFER_TOO_SMALL;
  return OSTREVAN_OK;
}

TEST(CInterface, RefusesEveryBadInputWithItsStatusAndTouchesNothing) {
  LoadedCInterface c;
  // Less the offsets, the channels read 0, 1, 20 and 0, 1, 205. With the value carried from
  // channel to channel the steps are 0, 1, 19, -20, 1 and 204, so nibbles, one-byte and two-byte
  // extensions all occur.
  const std::vector<short> samples = {10, -5, 11, -4, 30, 200};
  const std::vector<short> offsets = {10, -5};
  const std::vector<float> scales = {1.0f, 0.5f};
  // Serves both ways: as the input of measuring and decompressing, and as the bytes compressing
  // must produce.
  const Bytes stream = {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C};
  for (const BadInputCase& bad : bad_input_cases()) {
    SCOPED_TRACE(bad.name);
    const Arguments& a = bad.arguments;
    const int k = a.channel_count;
    const int f = a.frame_count;
    const auto expect = [&](int takes) { return expected_status(a, takes); };
    // Replaces the pointer alone; the length passed beside it stays that of the real buffer, so
    // the null comes with a count that isn't zero.
    const auto pointer = [](bool null, auto* data) { return null ? nullptr : data; };

    const Guarded<short> given_offsets{std::span(offsets).first(2 - a.offset_shortfall)};
    const Guarded<short> given_samples{std::span(samples).first(6 - a.sample_shortfall)};
    const Guarded<float> given_scales{std::span(scales).first(2 - a.scale_shortfall)};
    const Guarded<std::uint8_t> given_stream(stream);

    // The capacity is judged by the largest possible stream and not by the 7 bytes this block
    // takes: one byte below the bound is already refused.
    Guarded<std::uint8_t> packed(stream_bound(2, 3) - a.packed_shortfall);
    const Bytes packed_before = packed.bytes();
    std::size_t size = 77;
    // The frame stride is the spoiled channel count, so a stride of 0 or -1 goes in with it. The
    // status expected is still the one for the count, not the one for a bad layout.
    EXPECT_EQ(
        c.compress_checked(k, f, pointer(a.null_samples, given_samples.data()), given_samples.size(), 1, k,
                           pointer(a.null_offsets, given_offsets.data()), given_offsets.size(),
                           pointer(a.null_packed, packed.data()), packed.size(), pointer(a.null_size, &size)),
        expect(kOffsets | kSamples | kPacked | kCapacity | kSize));
    if (expect(kOffsets | kSamples | kPacked | kCapacity | kSize) != OSTREVAN_OK) {
      EXPECT_EQ(packed.bytes(), packed_before);
      // With a null size pointer the library has nowhere to write, so the variable keeps its 77;
      // any other refusal sets it to 0.
      EXPECT_EQ(size, a.null_size ? 77u : 0u);
    } else {
      EXPECT_EQ(size, stream.size());
      // Compares the stream alone; what lies between its end and the capacity is left unchecked.
      EXPECT_EQ(Bytes(packed.data(), packed.data() + size), stream);
    }

    size = 77;
    EXPECT_EQ(c.measure_stream(k, f, pointer(a.null_packed, given_stream.data()), given_stream.size(),
                               pointer(a.null_size, &size)),
              expect(kPacked | kSize));
    EXPECT_EQ(size, a.null_size ? 77u : expect(kPacked | kSize) != OSTREVAN_OK ? 0u : stream.size());

    for (const int magnitude_row : {1, 0}) {
      // 2 x 3 values, and 3 more for the magnitude row.
      Guarded<double> values((magnitude_row ? 9 : 6) - a.value_shortfall);
      const Bytes values_before = values.bytes();
      EXPECT_EQ(c.decompress_values(k, f, pointer(a.null_packed, given_stream.data()), given_stream.size(),
                                    pointer(a.null_scales, given_scales.data()), given_scales.size(),
                                    pointer(a.null_values, values.data()), values.size(), magnitude_row),
                expect(kPacked | kScales | kValues));
      // Arguments refused up front leave the output as it was, unlike a stream that is too short,
      // which zeroes it. The values of a successful call are checked in round_trip.
      if (expect(kPacked | kScales | kValues) != OSTREVAN_OK) {
        EXPECT_EQ(values.bytes(), values_before);
      }
    }

    Guarded<short> decoded(6 - a.sample_shortfall);
    const Bytes decoded_before = decoded.bytes();
    EXPECT_EQ(c.decompress_samples(k, f, pointer(a.null_packed, given_stream.data()), given_stream.size(),
                                   pointer(a.null_offsets, given_offsets.data()), given_offsets.size(),
                                   pointer(a.null_samples, decoded.data()), decoded.size(), 1, k),
              expect(kPacked | kOffsets | kSamples));
    if (expect(kPacked | kOffsets | kSamples) != OSTREVAN_OK) {
      EXPECT_EQ(decoded.bytes(), decoded_before);
    } else {
      EXPECT_EQ(decoded.elements(), samples);
    }
  }
}

// Packs a block with the checked calls into guarded buffers of exactly the
// sizes the header names, and checks what comes back against the samples
// and against the plain calls of the same library.
void round_trip(const LoadedCInterface& c, const Block& block) {
  const int k = block.channel_count;
  const int f = block.frame_count;
  const std::size_t codes = codes_of(k, f);
  const Guarded<short> offsets(block.offsets);
  const Guarded<short> samples(block.samples);
  const Guarded<float> scales(block.scales);

  Guarded<std::uint8_t> packed(c.stream_bound(k, f));
  std::size_t size = 0;
  ASSERT_EQ(c.compress_checked(k, f, samples.data(), samples.size(), 1, k, offsets.data(), offsets.size(),
                               packed.data(), packed.size(), &size),
            OSTREVAN_OK);
  // Copied into a buffer of the stream's own size: `packed` has room to spare after the stream,
  // where reading too far would not fault.
  const Guarded<std::uint8_t> stream{std::span(packed.data(), size)};

  Bytes plain(OSTREVAN_COMPRESS_CAPACITY(k, f));
  int plain_length = 0;
  c.compress(k, f, &plain_length, block.offsets.data(), block.samples.data(), plain.data());
  // The plain call reports one more than the checked call does for the same stream, so the
  // comparison below stops at the checked size.
  ASSERT_EQ(static_cast<std::size_t>(plain_length), size + 1);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)),
            Bytes(stream.data(), stream.data() + size));

  std::size_t measured = 0;
  EXPECT_EQ(c.measure_stream(k, f, stream.data(), stream.size(), &measured), OSTREVAN_OK);
  EXPECT_EQ(measured, size);

  Guarded<short> decoded(codes);
  ASSERT_EQ(c.decompress_samples(k, f, stream.data(), stream.size(), offsets.data(), offsets.size(),
                                 decoded.data(), decoded.size(), 1, k),
            OSTREVAN_OK);
  EXPECT_EQ(decoded.elements(), block.samples);

  Guarded<double> values(codes + static_cast<std::size_t>(f), 0xFF);  // NaNs in the magnitude row on entry
  ASSERT_EQ(c.decompress_values(k, f, stream.data(), stream.size(), scales.data(), scales.size(),
                                values.data(), values.size(), 1),
            OSTREVAN_OK);
  // The plain call starts from zeros and the checked one from NaNs. Equal bits show that the
  // checked call clears the magnitude row itself and doesn't add to what it finds there.
  std::vector<double> expected(values.size(), 0.0);
  c.decompress(stream.data(), f, k, expected.data(), block.scales.data());
  EXPECT_EQ(bit_patterns(values.elements()), bit_patterns(expected));

  Guarded<double> rows(codes);
  ASSERT_EQ(c.decompress_values(k, f, stream.data(), stream.size(), scales.data(), scales.size(), rows.data(),
                                rows.size(), 0),
            OSTREVAN_OK);
  // The magnitude row lies after the channels' values, so cutting the array to `codes` leaves what
  // the call without that row must give.
  expected.resize(codes);
  EXPECT_EQ(bit_patterns(rows.elements()), bit_patterns(expected));
}

TEST(CInterface, GivesRandomBlocksBackBitForBit) {
  LoadedCInterface c;
  std::mt19937 random(11);
  for (int i = 0; i < 150; ++i) {
    const Block block = random_shaped_block(random, 9, 300);
    SCOPED_TRACE(testing::Message() << "block " << i << ": K " << block.channel_count << ", F "
                                    << block.frame_count);
    round_trip(c, block);
    // An ASSERT inside round_trip leaves that function and not the test, so the loop has to stop
    // itself.
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(CInterface, GivesTheRecordingBackBlockByBlock) {
  const std::vector<std::int16_t> recording = load_recording_or_excerpt();
  LoadedCInterface c;
  const std::size_t block_samples = codes_of(kRecordingChannels, kRecordingFramesPerSecond);
  std::mt19937 random(3);
  const std::vector<float> scales = random_scales(random, kRecordingChannels);
  // Whole blocks only: samples at the end that don't fill a block are left out.
  for (std::size_t start = 0; start + block_samples <= recording.size(); start += block_samples) {
    SCOPED_TRACE(testing::Message() << "block at sample " << start);
    Block block{kRecordingChannels,
                kRecordingFramesPerSecond,
                std::vector<std::int16_t>(kRecordingChannels),
                {recording.begin() + static_cast<std::ptrdiff_t>(start),
                 recording.begin() + static_cast<std::ptrdiff_t>(start + block_samples)},
                scales};
    // The offset 1000 moves one channel on with each block and starts again at channel 0 after the
    // last; the other offsets stay 0. A mix-up between channels would show as samples off by 1000.
    block.offsets[start / block_samples % kRecordingChannels] = 1000;
    round_trip(c, block);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace ostrevan::test
