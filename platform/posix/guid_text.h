// StringFromGUID2: a GUID in the registry's form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "platform/posix/types.h"

// Writes the 38 characters and a NUL; the units written (39), or 0 when the buffer holds fewer.
int StringFromGUID2(REFGUID id, LPOLESTR text, int units);
