// Automation strings (BSTR): a 32-bit byte count, the UTF-16 characters and a terminating NUL;
// the pointer addresses the first character. A null BSTR is the empty string.
#pragma once

#include "platform/posix/types.h"

typedef OLECHAR* BSTR;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
