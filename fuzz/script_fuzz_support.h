// Shared by the registry script fuzz targets: the module whose pool serves the variables, and a
// table of variables for one input.
#pragma once

#include "registration/script_variables.h"
#include "server/heap_pool.h"
#include "server/server_module.h"

#include <cstdlib>
#include <string>

inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Initialised once for the process; never torn down (the heaps stay reachable).
inline void StartModuleOnce() {
    static ServerModule module{};
    static ClassEntry table[1] = {};
    static bool started = InitModule(&module, table, nullptr) == S_OK;
    Require(started);
}

// The variables of one input, freed when it ends.
struct FuzzVariables {
    ScriptVariables table{};
    FuzzVariables() {
        Require(table.Add(OLESTR("Module"), OLESTR("C:\\It''s\\x.dll")) == S_OK);
        Require(table.Add(OLESTR("Name"), OLESTR("v%X%")) == S_OK);
    }
    ~FuzzVariables() {
        table.Clear();
        PoolFree(table.items);
    }
};

typedef std::basic_string<OLECHAR> FuzzText;
