// Test controls of the POSIX platform layer. Component code never includes this header.
#pragma once

#include "platform/posix/fault_injection.h"

namespace posix_platform {

// SysAllocString and SysAllocStringLen.
FaultCounter& StringAllocationFaults();

} // namespace posix_platform
