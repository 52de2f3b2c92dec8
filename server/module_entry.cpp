/*
 * Connects the loader's notifications and the exported entry points to the module operations, all
 * on the single moduleRecord.
 */
#include "server/module_entry.h"
#include "server/class_table.h"

ServerModule moduleRecord;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitModule(&moduleRecord, ClassTable, instance);
        // Only process attach and detach do work, so thread notifications are turned off.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        TermModule(&moduleRecord);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    return GetClassObject(&moduleRecord, classId, iid, object);
}

STDAPI DllCanUnloadNow() {
    return ReadLockCount(&moduleRecord) == 0 ? S_OK : S_FALSE;
}
