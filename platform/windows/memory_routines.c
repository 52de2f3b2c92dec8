/* Byte fill, copy and compare for the module, which links no C runtime. The compiler emits calls to
   these for structure copies and zeroing, and the SDK's inline GUID comparison calls memcmp. */
#include <stddef.h>

void* memset(void* destination, int value, size_t count) {
    unsigned char* d = (unsigned char*)destination;
    while (count-- != 0) {
        *d++ = (unsigned char)value;
    }
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* d = (unsigned char*)destination;
    const unsigned char* s = (const unsigned char*)source;
    while (count-- != 0) {
        *d++ = *s++;
    }
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = (unsigned char*)destination;
    const unsigned char* s = (const unsigned char*)source;
    if (d == s || count == 0) {
        return destination;
    }
    if (d < s || d >= s + count) {
        while (count-- != 0) {
            *d++ = *s++;
        }
    } else {
        d += count;
        s += count;
        while (count-- != 0) {
            *--d = *--s;
        }
    }
    return destination;
}

int memcmp(const void* first, const void* second, size_t count) {
    const unsigned char* a = (const unsigned char*)first;
    const unsigned char* b = (const unsigned char*)second;
    for (; count != 0; --count, ++a, ++b) {
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
    }
    return 0;
}
