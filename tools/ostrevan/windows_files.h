// What files.cpp needs of POSIX, on Windows (MinGW-w64's C runtime), so that
// one implementation of the command's file handling serves both systems:
// - a file's identity is its volume serial number and file index (st_ino is
//   always 0 there);
// - there are no sockets among the streams a program reads.
#pragma once

#ifndef _WIN32
#error "windows_files.h is for Windows builds only"
#endif

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "files.h"

#define S_ISSOCK(mode) 0

namespace ostrevan::tool {

inline FileIdentity handle_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return {0, 0};
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

inline FileIdentity descriptor_identity(int descriptor, const struct stat&) {
  return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

inline FileIdentity path_identity(const char* path, const struct stat&) {
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = handle_identity(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

}  // namespace ostrevan::tool
