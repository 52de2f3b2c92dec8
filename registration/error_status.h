// Platform error codes as failure statuses.
#pragma once

#include "platform/platform.h"

// The failure status of a platform error code: 0x8007xxxx for a positive code, the code itself when
// it already reads as a failure, and E_FAIL for 0, which would read as success although a call
// failed.
HRESULT StatusFromErrorCode(DWORD code);
// The platform's last error as a failure status (StatusFromErrorCode).
HRESULT StatusFromLastError();
