// ostrevan.h as a C++ compiler sees it, C++98 or C++20, every warning an error.
#include "ostrevan.h"

typedef char capacity_is_constant[OSTREVAN_COMPRESS_CAPACITY(3, 5) == 54 ? 1 : -1];

// The functions have C linkage and exactly these types.
extern "C" {
typedef void(OSTREVAN_CALL *compress_fn)(int, int, int *, const short *, const short *, unsigned char *);
typedef void(OSTREVAN_CALL *decompress_fn)(const unsigned char *, int, int, double *, const float *);
}
extern compress_fn const compress_as_declared;
extern decompress_fn const decompress_as_declared;
compress_fn const compress_as_declared = ostrevan_compress;
decompress_fn const decompress_as_declared = ostrevan_decompress;
