/*
 * Reads the module's path and fails both when the read fails and when the name may be cut.
 */
#include "registration/module_file_name.h"
#include "registration/error_status.h"

HRESULT ReadModuleFileName(HINSTANCE instance, LPOLESTR path, DWORD* length) {
    *length = GetModuleFileNameW(instance, path, kMaxModulePathUnits);
    if (*length == 0) {
        return StatusFromLastError();
    }
    // The call returns the buffer size when the name did not fit.
    if (*length >= kMaxModulePathUnits) {
        return StatusFromErrorCode(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}
