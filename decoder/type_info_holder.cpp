#include "decoder/type_info_holder.h"
#include "server/heap_pool.h"
#include "server/server_module.h"

#include <cstring>

HRESULT TypeInfoHolder::LoadTypeInfo(LCID locale) {
    if (typeInfo.load(std::memory_order_acquire) != nullptr) {
        return S_OK;
    }
    // Before anything is loaded and outside typeInfoLock, which AddTermCallback takes itself: what a
    // load keeps must be given up at termination, so a load that could not arrange that loads
    // nothing and is tried again by the next call. The flag is set only once the callback is on the
    // list, so no other thread loads on the strength of a registration that then fails; threads
    // racing here may each add one, and the release runs harmlessly more than once.
    if (!releaseRegistered.load(std::memory_order_acquire)) {
        if (FAILED(AddTermCallback(currentModule, ReleaseTypeInfo, reinterpret_cast<DWORD_PTR>(this)))) {
            return E_OUTOFMEMORY;
        }
        releaseRegistered.store(true, std::memory_order_release);
    }
    HRESULT status = S_OK;
    EnterCriticalSection(&currentModule->typeInfoLock);
    if (typeInfo.load(std::memory_order_relaxed) == nullptr) {
        ITypeLib* library = nullptr;
        status = LoadRegTypeLib(*libraryId, majorVersion, minorVersion, locale, &library);
        // The library is registered under its own locale only: a client of another language would
        // never find it by the locale it passes.
        if (FAILED(status) && locale != libraryLocale) {
            status = LoadRegTypeLib(*libraryId, majorVersion, minorVersion, libraryLocale, &library);
        }
        if (SUCCEEDED(status)) {
            ITypeInfo* info = nullptr;
            status = library->GetTypeInfoOfGuid(*interfaceId, &info);
            if (SUCCEEDED(status)) {
                ITypeInfo* kept = info;
                ITypeInfo2* extended = nullptr;
                if (SUCCEEDED(info->QueryInterface(IID_ITypeInfo2, reinterpret_cast<void**>(&extended)))) {
                    kept = extended;
                    info->Release();
                }
                BuildNameCache(kept);
                typeInfo.store(kept, std::memory_order_release);
            }
            library->Release();
        }
    }
    LeaveCriticalSection(&currentModule->typeInfoLock);
    return status;
}

void TypeInfoHolder::BuildNameCache(ITypeInfo* info) {
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) {
        return;
    }
    const LONG count = attributes->cFuncs;
    if (count != 0) {
        nameCache = static_cast<NameCacheEntry*>(PoolAlloc(sizeof(NameCacheEntry) * size_t(count)));
    }
    if (nameCache != nullptr) {
        entryCount = count;
        for (LONG i = 0; i < count; ++i) {
            nameCache[i] = NameCacheEntry{nullptr, 0, DISPID_UNKNOWN};
        }
        for (LONG i = 0; i < count; ++i) {
            FUNCDESC* function = nullptr;
            if (FAILED(info->GetFuncDesc(UINT(i), &function))) {
                continue;
            }
            BSTR name = nullptr;
            if (SUCCEEDED(info->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr))) {
                nameCache[i] = NameCacheEntry{name, LONG(SysStringLen(name)), function->memid};
            } else {
                SysFreeString(name);
            }
            info->ReleaseFuncDesc(function);
        }
    }
    info->ReleaseTypeAttr(attributes);
}

HRESULT TypeInfoHolder::LoadedTypeInfo(LCID locale, ITypeInfo** info) {
    *info = typeInfo.load(std::memory_order_acquire);
    if (*info != nullptr) {
        return S_OK;
    }
    const HRESULT status = LoadTypeInfo(locale);
    *info = typeInfo.load(std::memory_order_acquire);
    return *info != nullptr ? S_OK : status;
}

HRESULT TypeInfoHolder::GetTypeInfo(LCID locale, ITypeInfo** info) {
    const HRESULT status = LoadedTypeInfo(locale, info);
    if (*info != nullptr) {
        (*info)->AddRef();
    }
    return status;
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    if (count > 0 && (names == nullptr || ids == nullptr)) {
        return E_INVALIDARG;
    }
    ITypeInfo* info = nullptr;
    HRESULT status = LoadedTypeInfo(locale, &info);
    if (info == nullptr) {
        return status;
    }
    for (UINT n = 0; n < count; ++n) {
        const LONG length = lstrlenW(names[n]);
        bool found = false;
        // From the end: the last of equal names wins.
        for (LONG i = entryCount - 1; i >= 0 && !found; --i) {
            const NameCacheEntry& entry = nameCache[i];
            if (entry.name != nullptr && entry.length == length &&
                std::memcmp(entry.name, names[n], sizeof(OLECHAR) * size_t(length)) == 0) {
                ids[n] = entry.memberId;
                found = true;
            }
        }
        if (!found) {
            status = info->GetIDsOfNames(names, count, ids);
            if (FAILED(status)) {
                return status;
            }
        }
    }
    return status;
}

void ReleaseTypeInfo(DWORD_PTR argument) {
    auto* holder = reinterpret_cast<TypeInfoHolder*>(argument);
    ITypeInfo* info = holder->typeInfo.exchange(nullptr, std::memory_order_acq_rel);
    if (info != nullptr) {
        info->Release();
    }
    if (holder->nameCache != nullptr) {
        for (LONG i = 0; i < holder->entryCount; ++i) {
            SysFreeString(holder->nameCache[i].name);
        }
        PoolFree(holder->nameCache);
        holder->nameCache = nullptr;
    }
    holder->entryCount = 0;
    // Run from the term-callback list, which then forgets it: a later load registers it again.
    holder->releaseRegistered.store(false);
}
