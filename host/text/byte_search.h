// The search for one byte, and its count, in the host's hot paths (line ends). Some C runtimes look at
// one byte at a time (Wine's msvcrt does), and so does std::count without SSE2 (with it, GCC widens
// every byte to a 64-bit count); these look at 16 where the processor can.
#pragma once

#include <cstddef>

// The first `byte` among the `size` bytes at `data`, or null.
const char* FindByte(const char* data, size_t size, char byte);
// How many of the `size` bytes at `data` are `byte`.
size_t CountByte(const char* data, size_t size, char byte);
