// The component-category manager's interface, and CoCreateInstance, which on this side makes only
// the category manager, and only while a test has installed one.
#pragma once

#include "platform/posix/com.h"

typedef GUID CATID;
typedef const GUID& REFCATID;
struct CATEGORYINFO;

#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = {
    0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ICatRegister = {0x0002E012, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct ICatRegister : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterCategories(ULONG count, CATEGORYINFO* categories) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnRegisterCategories(ULONG count, CATID* categories) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterClassImplCategories(REFCLSID classId, ULONG count,
                                                                  CATID* categories) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnRegisterClassImplCategories(REFCLSID classId, ULONG count,
                                                                    CATID* categories) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterClassReqCategories(REFCLSID classId, ULONG count,
                                                                 CATID* categories) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnRegisterClassReqCategories(REFCLSID classId, ULONG count,
                                                                   CATID* categories) = 0;
};

// REGDB_E_CLASSNOTREG for every class but the category manager, and for that one too unless a test
// installed it; then its creator's answer. E_POINTER without object; *object is null on failure.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, void** object);
