// The walks of the class table that register and unregister the module's classes, their component
// categories and the module's type library.
#pragma once

#include "platform/platform.h"
#include "server/server_module.h"

// Every row that takes part (the row of classId when given, else each row whose skipTest is absent
// or answers null) writes its keys, then its categories; with withTypeLibrary the type library comes
// last. Stops at the first failure and returns it, keeping what was written. E_INVALIDARG without a
// module.
HRESULT RegisterModule(ServerModule* module, BOOL withTypeLibrary, const CLSID* classId);
// The same walk removing everything; every failure is ignored. S_OK, or E_INVALIDARG without a module.
HRESULT UnregisterModule(ServerModule* module, BOOL withTypeLibrary, const CLSID* classId);
// Registers (or removes) each category of list, up to the row of kind 0, through the platform's
// category manager: kind 1 as implemented, any other as required. S_OK for a null list or when the
// manager cannot be created; registering, the first failure.
HRESULT UpdateClassCategories(const CLSID* classId, const CategoryEntry* list, BOOL registering);
