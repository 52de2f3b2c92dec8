/*
 * Walks the module's class table, which ends at a row with a null classId, to write or remove each
 * taking-part row's registry keys through its own registryUpdater, then its component categories,
 * then optionally the type library. Registration stops at the first failure and leaves earlier
 * rows in place. Unregistration ignores every result so that one failing row does not keep the
 * others registered.
 */
#include "registration/module_registration.h"
#include "registration/type_library_registration.h"

namespace {

// An explicit classId picks only its own row, whatever that row's skipTest says; without one, a
// skipTest that answers non-null leaves the row out.
bool TakesPart(const ClassEntry& row, const CLSID* classId) {
    if (classId != nullptr) {
        return IsEqualGUID(*classId, *row.classId);
    }
    return row.skipTest == nullptr || row.skipTest() == nullptr;
}

// The getter yields an untyped pointer, read here as a CategoryEntry list ending at kind 0.
const CategoryEntry* CategoriesOf(const ClassEntry& row) {
    return static_cast<const CategoryEntry*>(row.categoryListGetter());
}

} // namespace

HRESULT UpdateClassCategories(const CLSID* classId, const CategoryEntry* list, BOOL registering) {
    if (list == nullptr) {
        return S_OK;
    }
    ICatRegister* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, reinterpret_cast<void**>(&manager)))) {
        // No manager counts as success: the categories are skipped and the class registration goes
        // on.
        return S_OK;
    }
    for (const CategoryEntry* row = list; row->kind != 0; ++row) {
        // Copied because the manager's methods take a non-const CATID array.
        CATID category = *row->category;
        const bool implemented = row->kind == 1;
        if (registering) {
            const HRESULT status = implemented ? manager->RegisterClassImplCategories(*classId, 1, &category)
                                               : manager->RegisterClassReqCategories(*classId, 1, &category);
            if (FAILED(status)) {
                // The manager's reference is released on this early return as well as at the end.
                manager->Release();
                return status;
            }
        } else if (implemented) {
            manager->UnRegisterClassImplCategories(*classId, 1, &category);
        } else {
            manager->UnRegisterClassReqCategories(*classId, 1, &category);
        }
    }
    manager->Release();
    return S_OK;
}

HRESULT RegisterModule(ServerModule* module, BOOL withTypeLibrary, const CLSID* classId) {
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    HRESULT status = S_OK;
    for (const ClassEntry* row = module->classTable; row->classId != nullptr; ++row) {
        if (!TakesPart(*row, classId)) {
            continue;
        }
        status = row->registryUpdater(TRUE);
        if (FAILED(status)) {
            return status;
        }
        if (row->categoryListGetter != nullptr) {
            status = UpdateClassCategories(row->classId, CategoriesOf(*row), TRUE);
            if (FAILED(status)) {
                return status;
            }
        }
    }
    // The class loop can only reach this point with S_OK, so the type library's status is the
    // result whenever it is asked for.
    return withTypeLibrary ? RegisterModuleTypeLibrary(module, nullptr) : status;
}

HRESULT UnregisterModule(ServerModule* module, BOOL withTypeLibrary, const CLSID* classId) {
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    for (const ClassEntry* row = module->classTable; row->classId != nullptr; ++row) {
        if (!TakesPart(*row, classId)) {
            continue;
        }
        // The result is dropped so that the remaining rows and the type library are still removed.
        row->registryUpdater(FALSE);
        if (row->categoryListGetter != nullptr) {
            UpdateClassCategories(row->classId, CategoriesOf(*row), FALSE);
        }
    }
    if (withTypeLibrary) {
        UnregisterModuleTypeLibrary(module, nullptr);
    }
    return S_OK;
}
