/*
 * Keeps one error code per thread, and each new thread starts at zero.
 */
#include "platform/posix/last_error.h"

namespace {
thread_local DWORD lastError;
} // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}
