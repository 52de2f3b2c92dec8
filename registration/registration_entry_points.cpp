#include "registration/registration_entry_points.h"
#include "registration/module_registration.h"
#include "registration/script_resource.h"
#include "registration/shared_class_keys.h"
#include "server/module_entry.h"

HRESULT UpdateClassKeys(BOOL registering) {
    return ApplyScriptResource(currentModule, kClassScriptResource, registering, nullptr);
}

STDAPI DllRegisterServer() {
    return RegisterModule(&moduleRecord, TRUE, nullptr);
}

STDAPI DllUnregisterServer() {
    // While the other bitness's DLL holds the class in the other registry view, the keys both views
    // share go back as they were once this DLL's keys are gone. When that cannot be told or the keys
    // cannot be copied, nothing is removed, and a retry unregisters: removing them would take the
    // other DLL's ProgIDs for good.
    SavedKeys shared;
    if (FAILED(SaveSharedClassKeys(&shared))) {
        return S_OK;
    }
    const HRESULT status = UnregisterModule(&moduleRecord, TRUE, nullptr);
    RestoreSharedClassKeys(&shared);
    return status;
}
