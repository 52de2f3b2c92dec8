// The module's private heaps. Every allocation the component makes for itself, objects included,
// goes through these three operations; they work on the process's one ServerModule.
#pragma once

#include "platform/platform.h"

#include <cstddef>

struct ServerModule;

// A block of at least `size` bytes, or null.
void* PoolAlloc(size_t size);
// The block resized (possibly moved), or null with the old block still valid. A null block is
// served by PoolAlloc. Without a module or its heaps (after TermModule) the answer is null.
void* PoolRealloc(void* block, size_t size);
// Returns a block to the heap that served it; null does nothing, and so does any block once the
// module's heaps are destroyed (they took the block with them).
void PoolFree(void* block);

// Class-level allocation from the pool, for the component's objects: a failed allocation yields a
// null new-expression and no construction. An empty base: it adds nothing to an object's layout.
struct PooledObject {
    static void* operator new(size_t size) noexcept { return PoolAlloc(size); }
    static void operator delete(void* block) { PoolFree(block); }
};

// In pool mode each block is preceded by a header that starts with the owning heap's handle. It is
// 8 bytes where a handle is 4, and 16 where a handle is 8 (keeping the heap's block alignment).
inline constexpr size_t PoolHeaderSize = sizeof(HANDLE) <= 4 ? 8 : 16;

// The mode decision: the pool's heap count minus one, or 0 for single-heap mode. A pool is used on
// platforms that are not NT-family or older than major version 5, with two processors or more; its
// heap count is the largest power of two not above twice the processor count.
DWORD PoolHeapMask(DWORD platformId, DWORD majorVersion, DWORD processorCount);

// Creates the main heap and, when the platform asks for it, the pool heaps. When the main heap
// cannot be created the module has no heap and every allocation fails; when the pool cannot be
// completed the module runs in single-heap mode.
void CreateModuleHeaps(ServerModule* module);
// Builds a pool of mask+1 heaps, its array held by the main heap, and switches the module to pool
// mode; when any part of it cannot be made, the module stays in single-heap mode.
void CreatePoolHeaps(ServerModule* module, DWORD mask);
// Destroys the pool heaps in index order and then the main heap, with every block still in them.
void DestroyModuleHeaps(ServerModule* module);
