#pragma once

// 32-bit Windows hosts built with MSVC, Delphi or .NET keep the stack aligned
// to 4 bytes only; SSE spills need 16. Elsewhere the prefixed names are the
// library's only public symbols.
#if defined(_WIN32) && defined(__i386__)
#define OSTREVAN_ENTRY __attribute__((force_align_arg_pointer))
#elif defined(_WIN32)
#define OSTREVAN_ENTRY
#else
#define OSTREVAN_ENTRY __attribute__((visibility("default")))
#endif
