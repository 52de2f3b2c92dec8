#include "registration/registration_entry_points.h"
#include "registration/class_prog_ids.h"
#include "registration/module_registration.h"
#include "registration/script_resource.h"
#include "registration/shared_class_keys.h"
#include "server/module_entry.h"

HRESULT UpdateClassKeys(BOOL registering) {
    // While the other bitness's DLL holds the class, the ProgID keys are its too: neither the
    // unregistration nor the rollback of a failed registration deletes them. Unregistering when that
    // cannot be told, they stay as well; a registration writes nothing then.
    REGSAM other = 0;
    const HRESULT asked = OtherViewHoldingClass(&other);
    if (FAILED(asked) && registering) {
        return asked;
    }
    const bool shared = FAILED(asked) || other != 0;
    return ApplyScriptResource(currentModule, kClassScriptResource, registering, nullptr,
                               shared ? kClassProgIds : nullptr);
}

STDAPI DllRegisterServer() {
    return RegisterModule(&moduleRecord, TRUE, nullptr);
}

STDAPI DllUnregisterServer() {
    // The platform's type-library unregistration takes the interface key from the other view too:
    // while the other bitness's DLL holds the class, that key goes back as it was. When that cannot
    // be told, or the key cannot be copied, nothing is removed and the failure is reported, so that
    // an installer does not take the file away from a registration that still names it.
    REGSAM other = 0;
    HRESULT status = OtherViewHoldingClass(&other);
    if (FAILED(status)) {
        return status;
    }
    SavedKey interfaceKey = {nullptr, 0, 0, other};
    if (other != 0) {
        status = SaveInterfaceKey(other, &interfaceKey);
        if (FAILED(status)) {
            return status;
        }
    }
    UnregisterModule(&moduleRecord, TRUE, nullptr);
    return RestoreSavedKey(&interfaceKey);
}
