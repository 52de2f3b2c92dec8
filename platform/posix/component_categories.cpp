/*
 * CoCreateInstance here makes only the category manager, through a creator function that a test
 * installs atomically; every other request fails as not registered.
 */
#include "platform/posix/component_categories.h"
#include "platform/posix/test_controls.h"

#include <atomic>

namespace {
std::atomic<posix_platform::CategoryManagerCreator> categoryManagerCreator{nullptr};
} // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // The creator is loaded once, so a concurrent InstallCategoryManager cannot change it between
    // the null check and the call.
    const posix_platform::CategoryManagerCreator create = categoryManagerCreator.load();
    if (classId != CLSID_StdComponentCategoriesMgr || create == nullptr ||
        (context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    // The class is checked first, so aggregation asked of any other class still reports
    // REGDB_E_CLASSNOTREG.
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return create(iid, object);
}

namespace posix_platform {
void InstallCategoryManager(CategoryManagerCreator creator) {
    categoryManagerCreator.store(creator);
}
} // namespace posix_platform
