// The DLL's decoder object as an automation client sees it, with the platform's own automation
// library: its type library registered from the loaded module, type information, member ids and
// Invoke answered from it, and the type information given up when the module unloads.
#include "rfc3164decoder.h"
#include "tests/type_library_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture order: SetUp loads the DLL by its bare name, then loads and registers the type library
// from that same file, then creates a decoder through the exported DllGetClassObject. TearDown
// frees the objects and the module, then unregisters the library, then drops its own library
// reference.
class ModuleDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(L"RFC3164Decoder.dll");
        ASSERT_NE(module_, nullptr);
        // LoadTypeLib reads from the exact module file that was loaded, not from any copy found
        // elsewhere. GetModuleFileNameW answers 0 on failure.
        ASSERT_NE(GetModuleFileNameW(module_, path_, MAX_PATH), 0u);
        ASSERT_EQ(LoadTypeLib(path_, &library_), S_OK);
        // The registration is undone in TearDown under version 1.0 and locale 0x0409.
        ASSERT_EQ(RegisterTypeLib(library_, path_, nullptr), S_OK);
        // The cast passes through void* so that FARPROC is never cast straight to another function
        // pointer type.
        auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_EQ(
            getClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory_)),
            S_OK);
        // The decoder is asked for as IDispatch, so every test here drives it through automation
        // only.
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&decoder_)),
                  S_OK);
    }
    void TearDown() override {
        Unload();
        UnRegisterTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, kTypeLibrarySystem);
        if (library_ != nullptr) {
            library_->Release();
        }
    }
    // Releases the objects and the module; FALSE when the module could not be freed.
    void Unload() {
        // Objects are released before FreeLibrary, and each pointer is nulled. That makes a second
        // call from TearDown do nothing after a test has already unloaded.
        if (decoder_ != nullptr) {
            decoder_->Release();
            decoder_ = nullptr;
        }
        if (factory_ != nullptr) {
            factory_->Release();
            factory_ = nullptr;
        }
        if (module_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(module_));
            module_ = nullptr;
        }
    }
    // MEMBERID_NIL asks for the type's own name. A null BSTR becomes an empty string.
    static std::wstring Name(ITypeInfo* info) {
        BSTR name = nullptr;
        EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
        std::wstring text = name == nullptr ? L"" : name;
        SysFreeString(name);
        return text;
    }
    // Gives the current count without changing it. For example, with a count of 3, AddRef makes 4
    // and Release returns 3.
    static ULONG References(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }

    HMODULE module_ = nullptr;
    wchar_t path_[MAX_PATH] = {};
    ITypeLib* library_ = nullptr;
    IClassFactory* factory_ = nullptr;
    IDispatch* decoder_ = nullptr;
};

TEST_F(ModuleDispatch, EveryIndexGivesTheDispatchViewOfTheDualInterface) {
    UINT count = 0;
    EXPECT_EQ(decoder_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* first = nullptr;
    ITypeInfo* seventh = nullptr;
    ASSERT_EQ(decoder_->GetTypeInfo(0, 0x0409, &first), S_OK);
    // Takes the count on the shared type info before the second request, so the next check can
    // show that request added exactly one reference.
    const ULONG references = References(first);
    // Index 7 is past the count of 1, yet the same type info object comes back.
    ASSERT_EQ(decoder_->GetTypeInfo(7, 0x0409, &seventh), S_OK);
    EXPECT_EQ(first, seventh);
    EXPECT_EQ(References(first), references + 1);
    EXPECT_EQ(Name(first), L"IRFC3164Decoder");
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(first->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IRFC3164Decoder));
    // A dispatch view flagged dual is the IDispatch side of the dual IRFC3164Decoder interface.
    EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
    // Only the operations inherited from IUnknown and IDispatch.
    const wchar_t* inherited[] = {L"QueryInterface", L"AddRef",        L"Release", L"GetTypeInfoCount",
                                  L"GetTypeInfo",    L"GetIDsOfNames", L"Invoke"};
    // The order of functions must match inherited[], because name i is compared with function i.
    ASSERT_EQ(attributes->cFuncs, 7);
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(first->GetFuncDesc(i, &function), S_OK);
        BSTR name = nullptr;
        UINT names = 0;
        // With a limit of 1 name, GetNames gives only the member's own name and no parameter
        // names.
        EXPECT_EQ(first->GetNames(function->memid, &name, 1, &names), S_OK);
        EXPECT_EQ(std::wstring(name), inherited[i]);
        SysFreeString(name);
        first->ReleaseFuncDesc(function);
    }
    first->ReleaseTypeAttr(attributes);
    first->Release();
    seventh->Release();
}

// The library is registered under 0x0409 only; a client of another language still gets it.
TEST_F(ModuleDispatch, FirstCallerOfAnotherLanguageGetsTheTypeInformation) {
    ITypeLib* registered = nullptr;
    // 0x0407 has no registration of its own. GetTypeInfo below must still succeed for it.
    EXPECT_EQ(LoadRegTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0407, &registered), TYPE_E_LIBNOTREGISTERED);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(decoder_->GetTypeInfo(0, 0x0407, &info), S_OK);
    EXPECT_EQ(Name(info), L"IRFC3164Decoder");
    info->Release();
}

TEST_F(ModuleDispatch, MemberIdsOfInheritedAndUnknownNames) {
    struct Case {
        const wchar_t* name;
        HRESULT expected;
        DISPID id;
    };
    // Inherited ids follow the pattern visible here: QueryInterface is 0x60000000,
    // GetTypeInfoCount is 0x60010000, and Invoke, three after it, is 0x60010003. Lookup ignores
    // case. Decode is not in the dispatch view, so it fails and writes DISPID_UNKNOWN.
    const Case cases[] = {
        {L"Invoke", S_OK, 0x60010003},
        {L"GetTypeInfoCount", S_OK, 0x60010000},
        {L"queryinterface", S_OK, 0x60000000},
        {L"Decode", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        EXPECT_EQ(decoder_->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), c.expected) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // Zero names with null arrays has nothing to look up, and answers S_OK.
    EXPECT_EQ(decoder_->GetIDsOfNames(IID_NULL, nullptr, 0, 0x0409, nullptr), S_OK);
}

TEST_F(ModuleDispatch, InvokeOfAnUnknownMemberHandsBackTheTypeInformationsStatus) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(decoder_->GetTypeInfo(0, 0x0409, &info), S_OK);
    DISPPARAMS parameters = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    UINT argumentError = 0;
    const HRESULT direct =
        info->Invoke(decoder_, 0x1234, DISPATCH_METHOD, &parameters, &result, nullptr, &argumentError);
    EXPECT_TRUE(FAILED(direct));
    // The object's Invoke must hand back the same failure status, not one of its own making.
    EXPECT_EQ(decoder_->Invoke(0x1234, IID_NULL, 0x0409, DISPATCH_METHOD, &parameters, &result, nullptr,
                               &argumentError),
              direct);
    info->Release();
}

TEST_F(ModuleDispatch, TypeInformationIsGivenUpWhenTheModuleUnloads) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(decoder_->GetTypeInfo(0, 0x0409, &info), S_OK);
    // For example, if loaded is 3, unloading must leave 2. The test's own reference keeps info
    // valid until the last line.
    const ULONG loaded = References(info);
    Unload();
    EXPECT_EQ(References(info), loaded - 1);
    info->Release();
}

} // namespace
