// Where the host's hot loops may use SSE2. The 64-bit builds always have it. A 32-bit x86 build may
// meet a processor without it: there the vector code is compiled for SSE2 alone (RFC_SSE2_FUNCTION)
// and taken after Sse2Available() says yes.
#pragma once

#if defined(__SSE2__) || defined(__i386__)
#define RFC_HOST_SSE2 1
#include <emmintrin.h>

#if defined(__SSE2__)
#define RFC_SSE2_FUNCTION
inline bool Sse2Available() {
    return true;
}
#else
#define RFC_SSE2_FUNCTION __attribute__((target("sse2")))
inline bool Sse2Available() {
    static const bool available = __builtin_cpu_supports("sse2");
    return available;
}
#endif
#endif
