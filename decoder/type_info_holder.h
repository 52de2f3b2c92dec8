// The type information of one dual interface, loaded once from its registered type library and
// shared by every object that offers the interface, with a cache from member names to member ids.
#pragma once

#include "platform/platform.h"

#include <atomic>

// One function of the interface's type description. An entry that could not be filled has a null
// name, a zero length and the id DISPID_UNKNOWN, and never matches a name.
struct NameCacheEntry {
    BSTR name;
    LONG length;
    DISPID memberId;
};

struct TypeInfoHolder {
    const IID* interfaceId;
    const GUID* libraryId;
    WORD majorVersion;
    WORD minorVersion;
    // The locale the library is registered under: tried when the caller's locale finds nothing.
    LCID libraryLocale;
    // Null until loaded; then one reference, to the ITypeInfo2 view when there is one. Published with
    // release order once the cache is complete, so a reader that sees it sees the cache.
    std::atomic<ITypeInfo*> typeInfo;
    NameCacheEntry* nameCache; // from the pool; null until loaded
    LONG entryCount;           // 0 unless nameCache is allocated
    // Whether ReleaseTypeInfo is on the module's term-callback list: it is put there once.
    std::atomic<bool> releaseRegistered;

    // S_OK when the type information is (or now gets) loaded; else the loader's failure.
    HRESULT LoadTypeInfo(LCID locale);
    // The loaded type information (no reference for the caller: it lives until ReleaseTypeInfo),
    // loading it first when there is none yet. S_OK, or null and the load's failure.
    HRESULT LoadedTypeInfo(LCID locale, ITypeInfo** info);
    // The type information with one more reference for the caller, or null and the load's failure.
    HRESULT GetTypeInfo(LCID locale, ITypeInfo** info);
    // Member ids of names from the cache; a name it does not hold hands the whole request to the
    // type information. E_INVALIDARG for missing arrays with a count above 0.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
    // Fills the cache from the type information; a failure leaves entries (or the cache) empty.
    void BuildNameCache(ITypeInfo* info);
};

// The term callback: gives up the type information and the cache. Running it again does nothing.
void ReleaseTypeInfo(DWORD_PTR holder);
