// The module's private heaps. Every allocation the component makes for itself, objects included,
// goes through these three operations; they work on the process's one ServerModule.
#pragma once

#include "platform/platform.h"

#include <cstddef>

// A block of at least `size` bytes, or null.
void* PoolAlloc(size_t size);
// The block resized (possibly moved), or null with the old block still valid. A null block is
// served by PoolAlloc.
void* PoolRealloc(void* block, size_t size);
// Returns a block to the heap that served it; null does nothing.
void PoolFree(void* block);
