// A region of a file compiled for one instruction set: every function defined
// between OSTREVAN_BEGIN_TARGET("set") and OSTREVAN_END_TARGET, templates
// included, carries that set's target attribute, as OSTREVAN_TARGET(set)
// would give it. A kernel written once over a vector type (a role header
// such as decoder_stores.h) is included by each path's file inside its
// region, and instantiated there for that path's set alone. Internal to the
// codec.
//
// The standard and intrinsic headers go before a region, so that none of
// their functions is compiled for a richer set than the one it runs on; the
// role headers keep their code in an unnamed namespace, so that each path's
// file has its own copy and no two sets' copies are ever merged.
#pragma once

#define OSTREVAN_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define OSTREVAN_BEGIN_TARGET(set) \
  OSTREVAN_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define OSTREVAN_END_TARGET OSTREVAN_PRAGMA(clang attribute pop)
#else
#define OSTREVAN_BEGIN_TARGET(set) OSTREVAN_PRAGMA(GCC push_options) OSTREVAN_PRAGMA(GCC target(set))
#define OSTREVAN_END_TARGET OSTREVAN_PRAGMA(GCC pop_options)
#endif
