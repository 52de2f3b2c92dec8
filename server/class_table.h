// The component's creatable classes.
#pragma once

#include "server/server_module.h"

// One row for RFC3164Decoder, then the all-zero terminator. Writable: rows cache their class object.
extern ClassEntry ClassTable[2];

// Stands in for the decoder's registry updater until registration exists: changes nothing and says
// so with E_NOTIMPL.
HRESULT RegistryUpdaterNotAvailable(BOOL registering);
