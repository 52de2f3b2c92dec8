/*
 * Private heaps built over malloc. Each block carries a BlockHeader just before the caller's
 * bytes, and the caller gets the address one header past it. Every header is linked into a
 * circular list whose sentinel lives in the Heap. HeapAlloc links a block in, HeapReAlloc unlinks
 * it, reallocates and links it back, HeapFree unlinks and frees it, and HeapDestroy frees whatever
 * is still listed. A per-heap mutex guards the list, while one process-wide atomic counts live
 * blocks across all heaps, and fault counters let tests make creation or allocation fail.
 */
#include "platform/posix/heaps.h"
#include "platform/posix/test_controls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace {

// Consulted before any memory is taken: when ShouldFail says so, HeapCreate, or HeapAlloc and
// HeapReAlloc, return null. Tests reach these through the accessors below.
posix_platform::FaultCounter heapCreationFaults;
posix_platform::FaultCounter heapAllocationFaults;
// Live blocks in all heaps together. It is only a count read by HeapBlocksInUse, so relaxed
// operations are used.
std::atomic<long> blocksInUse{0};

struct Heap;

// Every block is linked into its heap's list, so that destroying the heap finds them all, and
// names its heap, so that a block handed to another heap is caught. The header keeps the caller's
// block at the allocator's own alignment.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    Heap* owner;
};

struct Heap {
    pthread_mutex_t lock;
    // An empty heap has the sentinel's previous and next pointing at the sentinel itself.
    BlockHeader blocks; // sentinel of a circular list
};

// A block freed or resized through a heap that does not own it corrupts the real platform's
// heaps; here it stops the program at once, so that a test sees it.
[[noreturn]] void StopForMisuse(const char* operation, const char* what) {
    std::fprintf(stderr, "%s: %s\n", operation, what);
    std::abort();
}

class HeapLock {
public:
    explicit HeapLock(Heap* heap) : heap_(heap) { pthread_mutex_lock(&heap_->lock); }
    ~HeapLock() { pthread_mutex_unlock(&heap_->lock); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    Heap* heap_;
};

// Inserts the header right after the sentinel. The caller must hold the heap's lock.
void Link(Heap* heap, BlockHeader* header) {
    header->previous = &heap->blocks;
    header->next = heap->blocks.next;
    heap->blocks.next->previous = header;
    heap->blocks.next = header;
}

// Leaves the header's own pointers as they were, so the caller must link the header again or free
// it.
void Unlink(BlockHeader* header) {
    header->previous->next = header->next;
    header->next->previous = header->previous;
}

// Guards the sum sizeof(BlockHeader) + size passed to malloc and realloc. For example, size
// SIZE_MAX would wrap around to sizeof(BlockHeader) - 1 and get a block far too small.
bool TooLarge(SIZE_T size) {
    return size > SIZE_MAX - sizeof(BlockHeader);
}

// The caller's pointer is always header + 1, so one header back is the block's own header.
BlockHeader* HeaderOf(LPVOID block) {
    return static_cast<BlockHeader*>(block) - 1;
}

// Reads the header before any lock is taken, and stops the program on a null heap or on an owner
// mismatch.
BlockHeader* OwnedHeader(const char* operation, Heap* heap, LPVOID block) {
    if (heap == nullptr) {
        StopForMisuse(operation, "a block through a null heap");
    }
    BlockHeader* header = HeaderOf(block);
    if (header->owner != heap) {
        StopForMisuse(operation, "a block through a heap that does not own it");
    }
    return header;
}

} // namespace

namespace posix_platform {
FaultCounter& HeapCreationFaults() {
    return heapCreationFaults;
}
FaultCounter& HeapAllocationFaults() {
    return heapAllocationFaults;
}
long HeapBlocksInUse() {
    return blocksInUse.load(std::memory_order_relaxed);
}
// Walks the whole list under the lock, so the cost grows with the number of blocks.
size_t HeapBlockCount(HANDLE handle) {
    auto* heap = static_cast<Heap*>(handle);
    HeapLock lock(heap);
    size_t count = 0;
    for (BlockHeader* header = heap->blocks.next; header != &heap->blocks; header = header->next) {
        ++count;
    }
    return count;
}
} // namespace posix_platform

// Options and sizes are ignored. An injected fault fails the call before malloc, and a mutex that
// cannot be set up frees the heap again.
HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
    if (heapCreationFaults.ShouldFail()) {
        return nullptr;
    }
    auto* heap = static_cast<Heap*>(std::malloc(sizeof(Heap)));
    if (heap == nullptr) {
        return nullptr;
    }
    if (pthread_mutex_init(&heap->lock, nullptr) != 0) {
        std::free(heap);
        return nullptr;
    }
    heap->blocks.previous = &heap->blocks;
    heap->blocks.next = &heap->blocks;
    return heap;
}

LPVOID HeapAlloc(HANDLE handle, DWORD, SIZE_T size) {
    // A null handle, an oversized request or an injected fault returns null without allocating.
    if (handle == nullptr || TooLarge(size) || heapAllocationFaults.ShouldFail()) {
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    auto* heap = static_cast<Heap*>(handle);
    // The owner is set before the lock is taken, because no other thread can see the block until
    // Link runs.
    header->owner = heap;
    HeapLock lock(heap);
    Link(heap, header);
    blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD, LPVOID block, SIZE_T size) {
    if (block == nullptr) {
        return nullptr;
    }
    auto* heap = static_cast<Heap*>(handle);
    BlockHeader* header = OwnedHeader("HeapReAlloc", heap, block);
    // Ownership is checked first, so misuse stops the program even when an injected fault would
    // have failed the call.
    if (TooLarge(size) || heapAllocationFaults.ShouldFail()) {
        return nullptr;
    }
    HeapLock lock(heap);
    // The header is unlinked before realloc because realloc may move the block and free the old
    // one, which would leave its neighbours pointing at freed memory. When realloc fails the old
    // block is untouched, so it is linked back.
    Unlink(header);
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (moved == nullptr) {
        Link(heap, header);
        return nullptr;
    }
    // The number of live blocks stays the same, so blocksInUse is not changed.
    Link(heap, moved);
    return moved + 1;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
    if (block == nullptr) {
        // A null block is a success exactly when the heap handle is not null.
        return handle != nullptr;
    }
    auto* heap = static_cast<Heap*>(handle);
    BlockHeader* header = OwnedHeader("HeapFree", heap, block);
    {
        // The lock covers only the unlink; the memory is freed after it is released.
        HeapLock lock(heap);
        Unlink(header);
    }
    std::free(header);
    blocksInUse.fetch_sub(1, std::memory_order_relaxed);
    return TRUE;
}

BOOL HeapDestroy(HANDLE handle) {
    if (handle == nullptr) {
        return FALSE;
    }
    auto* heap = static_cast<Heap*>(handle);
    // Each remaining block is freed and taken off the global count; the handle must not be used
    // once this returns.
    BlockHeader* header = heap->blocks.next;
    while (header != &heap->blocks) {
        BlockHeader* next = header->next;
        std::free(header);
        blocksInUse.fetch_sub(1, std::memory_order_relaxed);
        header = next;
    }
    pthread_mutex_destroy(&heap->lock);
    std::free(heap);
    return TRUE;
}
