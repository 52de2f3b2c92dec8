#include "registration/registration_entry_points.h"
#include "registration/module_registration.h"
#include "registration/script_resource.h"
#include "registration/shared_class_keys.h"
#include "server/module_entry.h"

HRESULT UpdateClassKeys(BOOL registering) {
    return ApplyScriptResource(currentModule, kClassScriptResource, registering, nullptr);
}

STDAPI DllRegisterServer() {
    // A registration that fails takes back the script's entry it failed in, and with it the ProgID
    // keys that the other bitness's DLL shares: those go back as they were. When they cannot be
    // copied, nothing is registered.
    SavedKeys shared;
    const HRESULT saved = SaveSharedClassKeys(&shared);
    if (FAILED(saved)) {
        return saved;
    }
    const HRESULT status = RegisterModule(&moduleRecord, TRUE, nullptr);
    if (FAILED(status)) {
        RestoreSharedClassKeys(&shared);
    } else {
        FreeSavedKeys(&shared);
    }
    return status;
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
