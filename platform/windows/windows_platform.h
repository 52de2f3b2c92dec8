// Windows side: the real SDK and system DLLs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cstdint>
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <objbase.h>
#include <comcat.h>
