/*
 * Loads the library and binds just the two plain calls, by decorated names on Windows and by
 * prefixed names elsewhere. The destructor drops the handle taken by the constructor, so both
 * pointers are good only during the object's life. Failed expectations let the test go on, with
 * the pointers concerned left null.
 */
#include "support/loaded_library.h"

#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ostrevan::test {
namespace {

// The function type is named by the caller, as it cannot be deduced from the address.
template <typename Entry>
Entry entry_cast(void* address) {
  Entry entry;
  static_assert(sizeof entry == sizeof address);
  std::memcpy(&entry, &address, sizeof entry);
  return entry;
}

}  // namespace

#ifdef _WIN32

LoadedLibrary::LoadedLibrary() {
  HMODULE module = LoadLibraryA("Ostrevan.dll");
  handle_ = module;
  EXPECT_NE(module, nullptr) << "LoadLibraryA(\"Ostrevan.dll\") failed: " << GetLastError();
  if (!module) return;
  // The number after @ is the stdcall argument size in bytes: six 4-byte slots make 24, and the
  // five of decompress make 20.
  compress = entry_cast<CompressEntry>(reinterpret_cast<void*>(GetProcAddress(module, "_compress@24")));
  decompress = entry_cast<DecompressEntry>(reinterpret_cast<void*>(GetProcAddress(module, "_decompress@20")));
  EXPECT_NE(compress, nullptr) << "no export _compress@24";
  EXPECT_NE(decompress, nullptr) << "no export _decompress@20";
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

#else

LoadedLibrary::LoadedLibrary() {
  handle_ = dlopen(OSTREVAN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle_, nullptr) << dlerror();
  if (!handle_) return;
  compress = entry_cast<CompressEntry>(dlsym(handle_, "ostrevan_compress"));
  decompress = entry_cast<DecompressEntry>(dlsym(handle_, "ostrevan_decompress"));
  EXPECT_NE(compress, nullptr) << "no export ostrevan_compress";
  EXPECT_NE(decompress, nullptr) << "no export ostrevan_decompress";
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) dlclose(handle_);
}

#endif

}  // namespace ostrevan::test
