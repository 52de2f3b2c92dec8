#include "server/heap_pool.h"
#include "server/server_module.h"

namespace {

constexpr DWORD NtPlatformId = 2;
constexpr DWORD FirstSingleHeapMajorVersion = 5;

inline HANDLE& OwningHeap(void* header) {
    return *static_cast<HANDLE*>(header);
}

inline void* HeaderOf(void* block) {
    return static_cast<BYTE*>(block) - PoolHeaderSize;
}

inline void* BlockOf(void* header) {
    return static_cast<BYTE*>(header) + PoolHeaderSize;
}

// The heap for the next pool allocation. The cursor is read and advanced without a read-modify-write:
// a skipped or repeated value still names an existing heap.
inline HANDLE NextPoolHeap(ServerModule* module) {
    const DWORD cursor = module->heapCursor.load(std::memory_order_relaxed);
    module->heapCursor.store(cursor + 1, std::memory_order_relaxed);
    return module->poolHeaps[cursor & module->heapMask];
}

void DestroyPoolHeaps(HANDLE* heaps, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        HeapDestroy(heaps[i]);
    }
}

} // namespace

void CreatePoolHeaps(ServerModule* module, DWORD mask) {
    const size_t count = size_t(mask) + 1;
    if (count == 0 || count > SIZE_MAX / sizeof(HANDLE)) {
        return;
    }
    auto* heaps = static_cast<HANDLE*>(HeapAlloc(module->mainHeap, 0, count * sizeof(HANDLE)));
    if (heaps == nullptr) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        heaps[i] = HeapCreate(0, 0, 0);
        if (heaps[i] == nullptr) {
            DestroyPoolHeaps(heaps, DWORD(i));
            HeapFree(module->mainHeap, 0, heaps);
            return;
        }
    }
    module->heapMask = mask;
    module->poolHeaps = heaps;
}

DWORD PoolHeapMask(DWORD platformId, DWORD majorVersion, DWORD processorCount) {
    if (platformId == NtPlatformId && majorVersion >= FirstSingleHeapMajorVersion) {
        return 0;
    }
    if (processorCount <= 1) {
        return 0;
    }
    DWORD mask = 0xFFFFFFFFu;
    DWORD x = processorCount * 2;
    for (int round = 0; round < 32 && (x & 0x80000000u) == 0; ++round) {
        mask >>= 1;
        x <<= 1;
    }
    return mask >> 1;
}

void CreateModuleHeaps(ServerModule* module) {
    module->mainHeap = HeapCreate(0, 0, 0);
    if (module->mainHeap == nullptr) {
        return;
    }
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) {
        return; // an unknown platform keeps the single heap
    }
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const DWORD mask =
        PoolHeapMask(version.dwPlatformId, version.dwMajorVersion, system.dwNumberOfProcessors);
    if (mask != 0) {
        CreatePoolHeaps(module, mask);
    }
}

void DestroyModuleHeaps(ServerModule* module) {
    if (module->mainHeap == nullptr || !module->ownsHeaps) {
        return;
    }
    if (module->poolHeaps != nullptr) {
        DestroyPoolHeaps(module->poolHeaps, module->heapMask + 1);
    }
    HeapDestroy(module->mainHeap); // the poolHeaps array goes with it
    // Nothing of the pool is valid any more; a late allocation fails instead of touching it.
    module->mainHeap = nullptr;
    module->poolHeaps = nullptr;
    module->heapMask = 0;
}

void* PoolAlloc(size_t size) {
    ServerModule* module = currentModule;
    if (module == nullptr || module->mainHeap == nullptr) {
        return nullptr;
    }
    if (module->poolHeaps == nullptr) {
        return HeapAlloc(module->mainHeap, 0, size);
    }
    if (size > SIZE_MAX - PoolHeaderSize) {
        return nullptr;
    }
    HANDLE heap = NextPoolHeap(module);
    void* header = HeapAlloc(heap, 0, size + PoolHeaderSize);
    if (header == nullptr) {
        return nullptr;
    }
    OwningHeap(header) = heap;
    return BlockOf(header);
}

void* PoolRealloc(void* block, size_t size) {
    if (block == nullptr) {
        return PoolAlloc(size);
    }
    ServerModule* module = currentModule;
    if (module == nullptr || module->mainHeap == nullptr) {
        return nullptr; // no heap any more: the block went with its heap or was never the pool's
    }
    if (module->poolHeaps == nullptr) {
        return HeapReAlloc(module->mainHeap, 0, block, size);
    }
    if (size > SIZE_MAX - PoolHeaderSize) {
        return nullptr;
    }
    void* header = HeaderOf(block);
    // The header moves with the contents, so the block stays with the heap that first served it.
    void* moved = HeapReAlloc(OwningHeap(header), 0, header, size + PoolHeaderSize);
    return moved == nullptr ? nullptr : BlockOf(moved);
}

void PoolFree(void* block) {
    if (block == nullptr) {
        return;
    }
    ServerModule* module = currentModule;
    if (module == nullptr || module->mainHeap == nullptr) {
        return; // the heaps are gone, and every block with them
    }
    if (module->poolHeaps == nullptr) {
        HeapFree(module->mainHeap, 0, block);
        return;
    }
    void* header = HeaderOf(block);
    HeapFree(OwningHeap(header), 0, header);
}
