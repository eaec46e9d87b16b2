/* Ostrevan.dll's version resource, read the way installers and Explorer read
 * it: through GetFileVersionInfo on the DLL beside this program. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The query names the block for US English text in Unicode, 040904B0. On a match, value points
   into info, so nothing is freed; on a failed query it stays NULL, which the || keeps from strcmp
   and the message prints as (missing). The result is 1 for a mismatch, so main can add it up. */
static int check_string(const void *info, const char *name, const char *expected) {
  char query[80];
  char *value = NULL;
  UINT length = 0;
  snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
  if (!VerQueryValueA(info, query, (void **)&value, &length) || strcmp(value, expected) != 0) {
    printf("%s: \"%s\", expected \"%s\"\n", name, value ? value : "(missing)", expected);
    return 1;
  }
  return 0;
}

int main(void) {
  static char info[8192];
  DWORD ignored = 0;
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  int major = 0, minor = 0, patch = 0, failures = 0;
  const DWORD size = GetFileVersionInfoSizeA("Ostrevan.dll", &ignored);
  if (size == 0 || size > sizeof info || !GetFileVersionInfoA("Ostrevan.dll", 0, size, info)) {
    printf("Ostrevan.dll has no version resource (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  sscanf(OSTREVAN_VERSION, "%d.%d.%d", &major, &minor, &patch);
  /* The query must succeed before fixed is read. Each half packs two 16-bit numbers: version 1.2.3
     needs 0x00010002 in the upper half and 0x00030000 in the lower, so the fourth number must be
     0. A mismatch is counted, not returned, so the strings are still checked. */
  if (!VerQueryValueA(info, "\\", (void **)&fixed, &length) || fixed->dwSignature != 0xFEEF04BD ||
      fixed->dwFileVersionMS != (DWORD)(major << 16 | minor) ||
      fixed->dwFileVersionLS != (DWORD)(patch << 16) || fixed->dwFileType != VFT_DLL) {
    printf("the fixed file version is not %s for a DLL\n", OSTREVAN_VERSION);
    ++failures;
  }
  failures += check_string(info, "FileVersion", OSTREVAN_VERSION);
  failures += check_string(info, "ProductName", "Ostrevan");
  failures += check_string(info, "FileDescription", OSTREVAN_DESCRIPTION);
  failures += check_string(info, "OriginalFilename", "Ostrevan.dll");
  return failures ? 1 : 0;
}
