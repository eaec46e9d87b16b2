/* ostrevan.h as a C89 compiler sees it, with every warning an error. */
#include "ostrevan.h"

/* The capacity macro is a constant expression: 3 x 5 samples need
 * ceil(15 / 2) + 3 x 15 + 1 bytes. */
typedef char capacity_is_constant[OSTREVAN_PACKED_CAPACITY(3, 5) == 54 ? 1 : -1];

/* The declarations have exactly the types of the exports' definitions. */
typedef void(OSTREVAN_CALL *compress_fn)(int, int, int *, const short *, const short *, unsigned char *);
typedef void(OSTREVAN_CALL *decompress_fn)(const unsigned char *, int, int, double *, const float *);
compress_fn const compress_as_declared = ostrevan_compress;
decompress_fn const decompress_as_declared = ostrevan_decompress;
