/*
 * Converts platform error codes into failure statuses.
 */
#include "registration/error_status.h"

HRESULT StatusFromErrorCode(DWORD code) {
    // Example: code 5 gives 0x80070005, keeping only the low 16 bits; a code with its top bit set
    // is already negative and is returned unchanged.
    if (LONG(code) > 0) {
        return HRESULT(0x80070000u | (code & 0xFFFF));
    }
    return code == 0 ? E_FAIL : HRESULT(code);
}

HRESULT StatusFromLastError() {
    return StatusFromErrorCode(GetLastError());
}
