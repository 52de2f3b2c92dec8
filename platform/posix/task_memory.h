// The task allocator: blocks that one part of a program allocates and another frees.
#pragma once

#include "platform/posix/types.h"

typedef size_t SIZE_T;

// A block of at least size bytes (a zero size gives a valid block), or null.
LPVOID CoTaskMemAlloc(SIZE_T size);
// The block resized, possibly moved, or null with the old block still valid. A null block is
// allocated afresh; a zero size frees the block and gives null.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
// Frees a block; null does nothing.
void CoTaskMemFree(LPVOID block);
