/* A plugin host's life with the library: load it by file name, bind its two
 * entry points by their exported names, pack and unpack a block, unload it;
 * thousands of times. Whatever a library keeps at each unload, its host runs
 * out of: a Windows process has 1088 thread-local-storage slots, so one slot
 * per cycle ends it after about a thousand cycles, and a few KiB of heap per
 * cycle fill a 32-bit address space after some hundred thousand. So the next
 * free slot must be the same after the cycles as before them, and the
 * process's private memory (its commit charge) may not grow by 1 MiB over
 * them. Plain C with only the Windows API, as hosts are written.
 *
 * usage: load_unload_host DLL COMPRESS_EXPORT DECOMPRESS_EXPORT CYCLES
 * The exports take the arguments of Ostrevan.dll's two functions, stdcall on
 * 32-bit x86. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* After windows.h, whose types it needs. */
#include <psapi.h>

/* More than the host's own allocations vary by, far less than the 20,000
 * cycles of the tests would add at 100 bytes each. */
static const SIZE_T kMaxPrivateGrowth = 1024 * 1024;

typedef void(__stdcall* CompressEntry)(unsigned channel_count, unsigned frame_count, int* packed_length,
                                       const short* channel_offsets, const short* samples,
                                       unsigned char* packed);
typedef void(__stdcall* DecompressEntry)(const unsigned char* packed, unsigned frame_count,
                                         unsigned channel_count, double* values, const float* channel_scales);

/* The block of the README's quick start: 2 channels x 3 frames. */
static const short kOffsets[2] = {10, -5};
static const short kSamples[6] = {10, -5, 11, -4, 30, 200};
static const unsigned char kStream[7] = {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C};
static const float kScales[2] = {1.0f, 0.5f};
static const double kValues[9] = {0, 1, 20, 0, 0.5, 102.5, 0, 1.118033988749895, 104.43299287102711};

static DWORD next_free_tls_slot(void) {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

static SIZE_T private_bytes(void) {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    fprintf(stderr, "GetProcessMemoryInfo failed: error %lu\n", GetLastError());
    exit(1);
  }
  return counters.PagefileUsage;
}

/* The address of an export, through a union: ISO C has no cast from a
 * FARPROC to another function pointer type that -Wpedantic accepts. */
static FARPROC bound(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  if (!address) fprintf(stderr, "no export %s\n", name);
  return address;
}

/* One cycle; 0 if the library loaded, packed and unpacked the block as it should. */
static int load_call_unload(const char* file_name, const char* compress_name, const char* decompress_name) {
  union {
    FARPROC address;
    CompressEntry compress;
    DecompressEntry decompress;
  } compress_entry, decompress_entry;
  unsigned char packed[64];
  double values[9] = {0}; /* the magnitude row is added to: it starts at zero */
  int packed_length = 0;
  int failed = 1;
  const HMODULE module = LoadLibraryA(file_name);
  if (!module) {
    fprintf(stderr, "LoadLibraryA(\"%s\") failed: error %lu\n", file_name, GetLastError());
    return 1;
  }
  compress_entry.address = bound(module, compress_name);
  decompress_entry.address = bound(module, decompress_name);
  if (compress_entry.address && decompress_entry.address) {
    compress_entry.compress(2, 3, &packed_length, kOffsets, kSamples, packed);
    decompress_entry.decompress(packed, 3, 2, values, kScales);
    failed = packed_length != 8 || memcmp(packed, kStream, sizeof kStream) != 0 ||
             memcmp(values, kValues, sizeof kValues) != 0;
    if (failed) fprintf(stderr, "the block did not pack and unpack as it should\n");
  }
  if (!FreeLibrary(module)) {
    fprintf(stderr, "FreeLibrary failed: error %lu\n", GetLastError());
    failed = 1;
  }
  return failed;
}

int main(int argc, char** argv) {
  DWORD slot_before;
  DWORD slot_after;
  SIZE_T private_before;
  SIZE_T private_after;
  long cycles;
  long cycle;
  if (argc != 5 || (cycles = strtol(argv[4], NULL, 10)) <= 0) {
    fprintf(stderr, "usage: load_unload_host DLL COMPRESS_EXPORT DECOMPRESS_EXPORT CYCLES\n");
    return 2;
  }
  slot_before = next_free_tls_slot();
  private_before = private_bytes();
  for (cycle = 0; cycle < cycles; ++cycle) {
    if (load_call_unload(argv[1], argv[2], argv[3]) != 0) {
      fprintf(stderr, "cycle %ld of %ld failed; the next free TLS slot is %lu, it was %lu\n", cycle + 1,
              cycles, next_free_tls_slot(), slot_before);
      return 1;
    }
  }
  slot_after = next_free_tls_slot();
  private_after = private_bytes();
  printf(
      "%s: %ld cycles of LoadLibrary, %s, %s, FreeLibrary; next free TLS slot %lu before, %lu after;"
      " private memory %lu KiB before, %lu KiB after\n",
      argv[1], cycles, argv[2], argv[3], slot_before, slot_after, (unsigned long)(private_before / 1024),
      (unsigned long)(private_after / 1024));
  return slot_after == slot_before && private_after < private_before + kMaxPrivateGrowth ? 0 : 1;
}
