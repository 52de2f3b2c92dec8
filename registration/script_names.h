// How the script engine compares the names of its language: keywords, root key names, value-type
// letters, protected key names and variable names.
#pragma once

#include "platform/platform.h"

// Whether the two texts are equal unit by unit, the ASCII letters without regard to case. The
// platform's lstrcmpiW compares linguistically instead: it ignores a soft hyphen and takes "ß" for
// "ss" or the Kelvin sign for "K", so a key the registry stores as "CLSID" and a soft hyphen would
// be taken for the protected CLSID, and "HK" soft-hyphen "CU" for a root key. Every name of the
// language is ASCII, so this comparison gives the same answers on every machine and build.
bool SameScriptName(LPCOLESTR first, LPCOLESTR second);
