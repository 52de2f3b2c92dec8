#include "registration/registration_entry_points.h"
#include "registration/module_registration.h"
#include "registration/script_resource.h"
#include "server/module_entry.h"

HRESULT UpdateClassKeys(BOOL registering) {
    return ApplyScriptResource(currentModule, kClassScriptResource, registering, nullptr);
}

STDAPI DllRegisterServer() {
    return RegisterModule(&moduleRecord, TRUE, nullptr);
}

STDAPI DllUnregisterServer() {
    return UnregisterModule(&moduleRecord, TRUE, nullptr);
}
