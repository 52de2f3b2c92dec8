/*
 * Backs the task allocator with malloc and free, and keeps a fault counter and a count of live
 * blocks that the test controls read. The fault counter decides an allocation or resize before any
 * memory is touched.
 */
#include "platform/posix/task_memory.h"
#include "platform/posix/fault_injection.h"

#include <atomic>
#include <cstdlib>

namespace {

posix_platform::FaultCounter& Faults() {
    static posix_platform::FaultCounter faults;
    return faults;
}

// Raised per successful allocation and lowered per free; resizing leaves it unchanged.
std::atomic<long> blocksInUse{0};

} // namespace

namespace posix_platform {
FaultCounter& TaskMemoryFaults() {
    return Faults();
}
long TaskMemoryBlocksInUse() {
    return blocksInUse.load(std::memory_order_relaxed);
}
} // namespace posix_platform

LPVOID CoTaskMemAlloc(SIZE_T size) {
    if (Faults().ShouldFail()) {
        return nullptr;
    }
    // Asks for one byte when the size is zero, so a zero size still gives a distinct, freeable
    // block.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        blocksInUse.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
    if (block == nullptr) {
        return CoTaskMemAlloc(size);
    }
    // This check comes before the fault check, so a zero size always frees and never fails by
    // fault.
    if (size == 0) {
        CoTaskMemFree(block);
        return nullptr;
    }
    if (Faults().ShouldFail()) {
        return nullptr;
    }
    // When realloc fails, the old block stays valid and counted.
    return std::realloc(block, size);
}

void CoTaskMemFree(LPVOID block) {
    if (block != nullptr) {
        blocksInUse.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
}
