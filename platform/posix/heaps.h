// Private heaps: HeapCreate, HeapAlloc, HeapReAlloc, HeapFree and HeapDestroy. Each heap serialises
// its own callers and keeps track of its blocks, so that HeapDestroy releases every block still in it.
#pragma once

#include "platform/posix/types.h"

typedef size_t SIZE_T;

// A new growable heap (options and sizes are ignored), or null.
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// An uninitialised block of at least `size` bytes, or null. A null heap yields null.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size);
// The block resized, possibly moved, contents kept up to the smaller size; null on failure, with
// the old block still valid. A block of another heap, or a null heap, stops the program (on the
// real platform it corrupts memory).
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size);
// Returns a block to its heap. A null block does nothing and succeeds (FALSE with a null heap). A
// block of another heap, or a null heap, stops the program (on the real platform it corrupts memory).
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// Releases the heap together with every block still in it.
BOOL HeapDestroy(HANDLE heap);
