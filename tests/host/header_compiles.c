/* ostrevan.h as a C89 compiler sees it, with every warning an error. */
#include "ostrevan.h"

/* The capacity macro is a constant expression: 3 x 5 samples need
 * ceil(15 / 2) + 3 x 15 + 1 bytes. */
typedef char capacity_is_constant[OSTREVAN_COMPRESS_CAPACITY(3, 5) == 54 ? 1 : -1];

/* The declarations have exactly the types of the exports' definitions. */
typedef void(OSTREVAN_CALL *compress_fn)(int, int, int *, const short *, const short *, unsigned char *);
typedef void(OSTREVAN_CALL *decompress_fn)(const unsigned char *, int, int, double *, const float *);
compress_fn const compress_as_declared = ostrevan_compress;
decompress_fn const decompress_as_declared = ostrevan_decompress;

/* The checked calls, likewise; size_t comes from <stddef.h>, which the header
 * includes. */
typedef const char *(OSTREVAN_CALL *status_text_fn)(enum ostrevan_status);
typedef const char *(OSTREVAN_CALL *version_fn)(void);
typedef int(OSTREVAN_CALL *version_number_fn)(void);
typedef size_t(OSTREVAN_CALL *stream_bound_fn)(int, int);
typedef enum ostrevan_status(OSTREVAN_CALL *compress_checked_fn)(int, int, const short *, size_t, size_t,
                                                                 size_t, const short *, size_t,
                                                                 unsigned char *, size_t, size_t *);
typedef enum ostrevan_status(OSTREVAN_CALL *measure_stream_fn)(int, int, const unsigned char *, size_t,
                                                               size_t *);
typedef enum ostrevan_status(OSTREVAN_CALL *decompress_values_fn)(int, int, const unsigned char *, size_t,
                                                                  const float *, size_t, double *, size_t,
                                                                  int);
typedef enum ostrevan_status(OSTREVAN_CALL *decompress_samples_fn)(int, int, const unsigned char *, size_t,
                                                                   const short *, size_t, short *, size_t,
                                                                   size_t, size_t);
status_text_fn const status_text_as_declared = ostrevan_status_text;
version_fn const version_as_declared = ostrevan_version;
version_number_fn const version_number_as_declared = ostrevan_version_number;
stream_bound_fn const stream_bound_as_declared = ostrevan_stream_bound;
compress_checked_fn const compress_checked_as_declared = ostrevan_compress_checked;
measure_stream_fn const measure_stream_as_declared = ostrevan_measure_stream;
decompress_values_fn const decompress_values_as_declared = ostrevan_decompress_values;
decompress_samples_fn const decompress_samples_as_declared = ostrevan_decompress_samples;

/* The version macros are constant expressions that agree with each other. */
typedef char version_number_is_constant[OSTREVAN_VERSION_NUMBER == OSTREVAN_VERSION_MAJOR * 10000 +
                                                                       OSTREVAN_VERSION_MINOR * 100 +
                                                                       OSTREVAN_VERSION_PATCH
                                            ? 1
                                            : -1];
