// A fixture that loads the component's module record as the library's entry function does.
#pragma once

#include "server/module_entry.h"

#include <gtest/gtest.h>

class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
    void TearDown() override { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

    static LONG LockCount() { return ReadLockCount(&moduleRecord); }
};
