// The search for one byte in the host's hot paths (line ends). Some C runtimes look at one byte at a
// time (Wine's msvcrt does); this one looks at 16 where the processor can.
#pragma once

#include <cstddef>

// The first `byte` among the `size` bytes at `data`, or null.
const char* FindByte(const char* data, size_t size, char byte);
