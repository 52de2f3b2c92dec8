// The decoder class's ProgIDs: the root entries of its registry script besides CLSID. The build
// checks that the script's root entries are exactly these names.
#pragma once

#include "platform/platform.h"

// Ends with null.
inline constexpr LPCOLESTR kClassProgIds[] = {OLESTR("Orvex.RFC3164Decoder.1"),
                                              OLESTR("Orvex.RFC3164Decoder"), nullptr};
