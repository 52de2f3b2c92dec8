// The one per-process module record, its class table and the module operations.
#pragma once

#include "platform/platform.h"

// Declared here, defined by the module record's implementation.
struct ServerModule;
struct ClassEntry;

// Fills the record, runs each class's start function and creates the heaps. Always S_OK.
HRESULT InitModule(ServerModule* module, ClassEntry* classTable, HINSTANCE instance);
// Releases cached class objects, deletes the locks, runs the term callbacks newest first and
// destroys the heaps. E_INVALIDARG without a record.
HRESULT TermModule(ServerModule* module);
