// What files.cpp needs of POSIX, on Windows (MinGW-w64's C runtime), so that
// one implementation of the command's file handling serves both systems:
// - a file's identity is its volume serial number and file index (st_ino is
//   always 0 there);
// - publishing a temporary file replaces the target, as rename does on POSIX;
// - there are no FIFOs to poll (a read on a pipe blocks), no symbolic links to
//   follow and no permission bits to keep beyond the read-only attribute;
// - O_CLOEXEC is _O_NOINHERIT: a child process does not inherit the descriptor.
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

#define O_NONBLOCK 0
#define O_CLOEXEC _O_NOINHERIT
#define S_ISSOCK(mode) 0
#define AT_FDCWD 0
#define AT_EACCESS 0
#define POLLIN 1

namespace ostrevan::tool {

struct pollfd {
  int fd;
  short events;
  short revents;
};
inline int poll(pollfd*, unsigned long, int) { return 1; }

inline int faccessat(int, const char* path, int mode, int) { return _access(path, mode); }
inline int lstat(const char* path, struct stat* status) { return ::stat(path, status); }
inline int fchmod(int, int) { return 0; }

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

// pread: a read at an offset that other threads' reads do not disturb.
inline ssize_t read_at(int descriptor, void* bytes, std::size_t count, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(count < (DWORD{1} << 30) ? count : (DWORD{1} << 30));
  if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), bytes, asked, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

inline int replace_file(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = EACCES;
  return -1;
}

}  // namespace ostrevan::tool
