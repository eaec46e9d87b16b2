/*
 * Opens the shared library at run time and fills the object's function pointers by looking up
 * export names. A failed load or lookup is recorded as a test expectation, so construction still
 * completes and leaves null pointers behind. The pointers are good only while the object lives,
 * since its destructor closes the library.
 */
#include "support/loaded_c_interface.h"

#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ostrevan::test {
namespace {

#ifdef _WIN32
constexpr const char* kLibraryName = "libostrevan-1.dll";
void* open_library() { return LoadLibraryA(kLibraryName); }
void* find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
constexpr const char* kLibraryName = OSTREVAN_LIBRARY_PATH;
// RTLD_NOW makes an unresolved function symbol fail here, not at its first call.
void* open_library() { return dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL); }
void* find(void* handle, const char* name) { return dlsym(handle, name); }
void close_library(void* handle) { dlclose(handle); }
#endif

template <typename Entry>
void bind(void* handle, const char* name, Entry& entry) {
  void* address = find(handle, name);
  EXPECT_NE(address, nullptr) << "no export " << name;
  static_assert(sizeof entry == sizeof address);
  // Copies the address's bytes because C++ does not guarantee a cast from void* to a function
  // pointer; a missing export leaves the entry null.
  std::memcpy(&entry, &address, sizeof entry);
}

}  // namespace

LoadedCInterface::LoadedCInterface() : handle_(open_library()) {
  EXPECT_NE(handle_, nullptr) << "cannot load " << kLibraryName;
  // EXPECT_NE does not stop the constructor, so this return prevents lookups on a null handle.
  if (!handle_) return;
  bind(handle_, "ostrevan_compress", compress);
  bind(handle_, "ostrevan_decompress", decompress);
  bind(handle_, "ostrevan_status_text", status_text);
  bind(handle_, "ostrevan_version", version);
  bind(handle_, "ostrevan_version_number", version_number);
  bind(handle_, "ostrevan_stream_bound", stream_bound);
  bind(handle_, "ostrevan_compress_checked", compress_checked);
  bind(handle_, "ostrevan_measure_stream", measure_stream);
  bind(handle_, "ostrevan_decompress_values", decompress_values);
  bind(handle_, "ostrevan_decompress_samples", decompress_samples);
}

LoadedCInterface::~LoadedCInterface() {
  if (handle_) close_library(handle_);
}

}  // namespace ostrevan::test
