// For tests that run InitModule on a record of their own: ends it and leaves no current module
// pointing at a record that is about to go out of scope.
#pragma once

#include "server/server_module.h"

inline HRESULT EndLocalModule(ServerModule* module) {
    HRESULT status = TermModule(module);
    if (currentModule == module) {
        currentModule = nullptr;
    }
    return status;
}
