// zlib exports a global `compress` and is loaded into most Linux processes.
// With zlib loaded globally first, both libraries must keep working: ours
// neither exports an unprefixed name nor binds its own calls to another's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/packed_stream.h"
#include "support/bytes.h"
#include "support/loaded_library.h"
#include "support/stream_cases.h"

namespace ostrevan::test {
namespace {

using ZlibTransform = int (*)(unsigned char* destination, unsigned long* destination_length,
                              const unsigned char* source, unsigned long source_length);

// The order matters: zlib must already be in the global scope when our library is loaded, or a
// wrongly bound call would have nothing to bind to. Symbol lookups come first, then a round trip
// through zlib, then our encoder on the stored cases.
TEST(ZlibCoexistence, BothLibrariesWorkInOneProcess) {
  void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(zlib, nullptr) << dlerror();
  // RTLD_GLOBAL here too, so that an unprefixed name of ours would be open to the whole process.
  void* ours = dlopen(OSTREVAN_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(ours, nullptr) << dlerror();

  // dlsym on a handle also searches that library's dependencies, so null rules them out as well.
  EXPECT_EQ(dlsym(ours, "compress"), nullptr) << "our library must not define `compress`";
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "compress"), dlsym(zlib, "compress"));

  const auto zlib_compress = reinterpret_cast<ZlibTransform>(dlsym(RTLD_DEFAULT, "compress"));
  const auto zlib_uncompress = reinterpret_cast<ZlibTransform>(dlsym(zlib, "uncompress"));
  ASSERT_NE(zlib_compress, nullptr);
  ASSERT_NE(zlib_uncompress, nullptr);
  const std::string text(1000, 'z');
  Bytes deflated(2000);
  // In and out: the buffer's capacity on entry, the bytes written on return. 2000 is ample, since
  // zlib's worst case for 1000 bytes is only slightly over 1000.
  unsigned long deflated_length = deflated.size();
  ASSERT_EQ(zlib_compress(deflated.data(), &deflated_length,
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            0);
  std::string inflated(text.size(), '\0');
  unsigned long inflated_length = inflated.size();
  ASSERT_EQ(zlib_uncompress(reinterpret_cast<unsigned char*>(inflated.data()), &inflated_length,
                            deflated.data(), deflated_length),
            0);
  EXPECT_EQ(inflated, text);

  LoadedLibrary library;
  for (const EncoderCase& c : encoder_cases()) {
    Bytes packed(compress_capacity(c.channel_count, c.frame_count));
    std::int32_t length = 0;
    library.compress(static_cast<std::uint16_t>(c.channel_count), static_cast<std::uint16_t>(c.frame_count),
                     &length, c.offsets.data(), c.samples.data(), packed.data());
    // Cuts off the unused capacity so that only the stream is compared; the reported length is
    // checked separately.
    packed.resize(c.stream.size());
    EXPECT_EQ(hex(packed), hex(c.stream)) << c.name;
    EXPECT_EQ(length, static_cast<std::int32_t>(c.stream.size() + 1)) << c.name;
  }
  dlclose(ours);
  dlclose(zlib);
}

}  // namespace
}  // namespace ostrevan::test
