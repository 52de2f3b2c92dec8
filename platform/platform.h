// The one header the component includes for the platform. Component code uses the Win32 names
// declared here; only this folder knows which side it is built for.
#pragma once

#if defined(_WIN32)
#include "platform/windows/windows_platform.h"
#else
#include "platform/posix/posix_platform.h"
#endif
