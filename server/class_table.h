// The component's creatable classes.
#pragma once

#include "server/server_module.h"

// One row for RFC3164Decoder, then the all-zero terminator. Writable: rows cache their class object.
extern ClassEntry ClassTable[2];
