/* The definitions of the ids that rfc3164decoder.h declares: compile this file into a program once
 * (as C or C++), or include <initguid.h> before rfc3164decoder.h in one source file instead. */
#include <windows.h>
#include <ole2.h>

#include <initguid.h>

#include "rfc3164decoder.h"
