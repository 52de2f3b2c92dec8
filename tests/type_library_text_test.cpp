// The whole type library as canonical text, read only through ITypeLib and ITypeInfo: natively
// from the module's description, under Wine from the library widl compiled into the DLL. Both must
// give tests/data/type_library.txt, so the two cannot drift apart. The text holds what both sides
// define identically: no sizes of instances, alignments or names of standard types that the
// description does not carry.
#include "platform/platform.h"
#include "rfc3164decoder.h"
#include "tests/type_library_file.h"
#include "type_library_golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Lowercase hex without a prefix, as the golden text holds numbers.
std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

std::string Text(BSTR text) {
    if (text == nullptr) {
        return "-";
    }
    std::string out = "\"";
    // The length comes from SysStringLen, so embedded NULs are printed too.
    for (UINT i = 0; i < SysStringLen(text); ++i) {
        const unsigned unit = unsigned(text[i]);
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            out.push_back(char(unit));
        } else {
            out += "\\u" + Hex(unit);
        }
    }
    return out + "\"";
}

// The braced, uppercase registry form; 38 characters plus the NUL fit the buffer.
std::string Guid(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  (unsigned long)id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// The VARTYPE number, followed after a dot by the pointee's type for pointers and safe arrays, so
// a pointer to a pointer prints three numbers joined by dots.
std::string Type(const TYPEDESC& type) {
    std::string out = std::to_string(type.vt);
    if ((type.vt == VT_PTR || type.vt == VT_SAFEARRAY) && type.lptdesc != nullptr) {
        out += "." + Type(*type.lptdesc);
    }
    return out;
}

// One line of a type's or member's documentation; a failing call prints its status, so a failure
// shows in the text instead of stopping the dump.
std::string Documentation(ITypeInfo* info, MEMBERID member) {
    BSTR name = nullptr;
    BSTR documentation = nullptr;
    DWORD context = 0;
    BSTR helpFile = nullptr;
    const HRESULT status = info->GetDocumentation(member, &name, &documentation, &context, &helpFile);
    if (FAILED(status)) {
        return "documentation failed " + Hex(ULONG(status));
    }
    std::string out = "name " + Text(name) + " doc " + Text(documentation) + " helpcontext " +
                      std::to_string(context) + " helpfile " + Text(helpFile);
    SysFreeString(name);
    SysFreeString(documentation);
    SysFreeString(helpFile);
    return out;
}

void DumpInfo(ITypeInfo* info, const std::string& indent, bool followInterfaceView, std::string* out);

// Prints one function: its FUNCDESC fields, its names and its parameters' types and flags. A
// failed GetFuncDesc leaves a "failed" line and skips the rest.
void DumpFunction(ITypeInfo* info, UINT index, const std::string& indent, std::string* out) {
    FUNCDESC* function = nullptr;
    if (FAILED(info->GetFuncDesc(index, &function))) {
        *out += indent + "function " + std::to_string(index) + " failed\n";
        return;
    }
    *out += indent + "function " + std::to_string(index) + " memid " + Hex(ULONG(function->memid)) +
            " kind " + std::to_string(function->funckind) + " invoke " + std::to_string(function->invkind) +
            " callconv " + std::to_string(function->callconv) + " params " +
            std::to_string(function->cParams) + " optional " + std::to_string(function->cParamsOpt) +
            " offset " + std::to_string(function->oVft) + " scodes " + std::to_string(function->cScodes) +
            " flags " + Hex(function->wFuncFlags) + " returns " + Type(function->elemdescFunc.tdesc) + "\n";
    // GetNames returns the member's name first and then its parameter names, at most 32; each BSTR
    // is freed once it is printed.
    BSTR names[32] = {};
    UINT count = 0;
    if (SUCCEEDED(info->GetNames(function->memid, names, 32, &count))) {
        *out += indent + "  names";
        for (UINT i = 0; i < count; ++i) {
            *out += " " + Text(names[i]);
            SysFreeString(names[i]);
        }
        *out += "\n";
    }
    for (SHORT p = 0; p < function->cParams; ++p) {
        const ELEMDESC& parameter = function->lprgelemdescParam[p];
        *out += indent + "  param " + std::to_string(p) + " type " + Type(parameter.tdesc) + " flags " +
                Hex(parameter.paramdesc.wParamFlags) + "\n";
    }
    // The descriptor is released only after its parameters are read, since lprgelemdescParam
    // points into it.
    info->ReleaseFuncDesc(function);
}

// Prints a type's documentation and attributes, each implemented type, and each function; for a
// dispatch view it then prints the interface view once, indented.
void DumpInfo(ITypeInfo* info, const std::string& indent, bool followInterfaceView, std::string* out) {
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) {
        *out += indent + "attributes failed\n";
        return;
    }
    *out += indent + Documentation(info, MEMBERID_NIL) + "\n";
    *out += indent + "kind " + std::to_string(attributes->typekind) + " guid " + Guid(attributes->guid) +
            " lcid " + Hex(attributes->lcid) + " version " + std::to_string(attributes->wMajorVerNum) + "." +
            std::to_string(attributes->wMinorVerNum) + " flags " + Hex(attributes->wTypeFlags) +
            " functions " + std::to_string(attributes->cFuncs) + " variables " +
            std::to_string(attributes->cVars) + " implemented " + std::to_string(attributes->cImplTypes) +
            " vtable " + std::to_string(attributes->cbSizeVft) + "\n";
    for (UINT i = 0; i < attributes->cImplTypes; ++i) {
        HREFTYPE reference = 0;
        INT flags = 0;
        ITypeInfo* implemented = nullptr;
        *out += indent + "implements " + std::to_string(i);
        // Each implemented type is printed with its flags, name and guid, or as failed if any step
        // of resolving it fails.
        if (SUCCEEDED(info->GetImplTypeFlags(i, &flags)) &&
            SUCCEEDED(info->GetRefTypeOfImplType(i, &reference)) &&
            SUCCEEDED(info->GetRefTypeInfo(reference, &implemented))) {
            BSTR name = nullptr;
            TYPEATTR* implementedAttributes = nullptr;
            // Null out pointers ask for the name only.
            implemented->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            *out += " flags " + Hex(ULONG(flags)) + " name " + Text(name);
            if (SUCCEEDED(implemented->GetTypeAttr(&implementedAttributes))) {
                *out += " guid " + Guid(implementedAttributes->guid);
                implemented->ReleaseTypeAttr(implementedAttributes);
            }
            SysFreeString(name);
            implemented->Release();
        } else {
            *out += " failed";
        }
        *out += "\n";
    }
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        DumpFunction(info, i, indent, out);
    }
    // A dual interface's dispatch view leads to its interface view.
    HREFTYPE reference = 0;
    ITypeInfo* view = nullptr;
    // Index -1 of a dual dispatch view refers to its interface view; the recursive call passes
    // false so the interface view is printed without following further.
    if (followInterfaceView && attributes->typekind == TKIND_DISPATCH &&
        SUCCEEDED(info->GetRefTypeOfImplType(UINT(-1), &reference)) &&
        SUCCEEDED(info->GetRefTypeInfo(reference, &view))) {
        *out += indent + "interface view\n";
        DumpInfo(view, indent + "  ", false, out);
        view->Release();
    }
    // Released last, because the loops above read cImplTypes and cFuncs from it.
    info->ReleaseTypeAttr(attributes);
}

// Prints the library's attributes and documentation, every type by index, then the result of
// looking up three guids by id, failures included, so a missing type changes the text.
std::string TypeLibraryText(ITypeLib* library) {
    std::string out;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        out += "library guid " + Guid(attributes->guid) + " lcid " + Hex(attributes->lcid) + " system " +
               std::to_string(attributes->syskind) + " version " + std::to_string(attributes->wMajorVerNum) +
               "." + std::to_string(attributes->wMinorVerNum) + " flags " + Hex(attributes->wLibFlags) + "\n";
        library->ReleaseTLibAttr(attributes);
    }
    BSTR name = nullptr;
    BSTR documentation = nullptr;
    DWORD context = 0;
    BSTR helpFile = nullptr;
    if (SUCCEEDED(library->GetDocumentation(-1, &name, &documentation, &context, &helpFile))) {
        out += "name " + Text(name) + " doc " + Text(documentation) + " helpcontext " +
               std::to_string(context) + " helpfile " + Text(helpFile) + "\n";
        SysFreeString(name);
        SysFreeString(documentation);
        SysFreeString(helpFile);
    }
    const UINT count = library->GetTypeInfoCount();
    out += "types " + std::to_string(count) + "\n";
    for (UINT i = 0; i < count; ++i) {
        // TKIND_MAX is printed if GetTypeInfoType fails and leaves the kind unwritten.
        TYPEKIND kind = TKIND_MAX;
        ITypeInfo* info = nullptr;
        library->GetTypeInfoType(i, &kind);
        out += "type " + std::to_string(i) + " kind " + std::to_string(kind) + "\n";
        if (SUCCEEDED(library->GetTypeInfo(i, &info))) {
            DumpInfo(info, "  ", true, &out);
            info->Release();
        }
    }
    // IMessageDecoder is included so the text also records the status of a lookup that fails.
    for (const GUID* id : {&CLSID_RFC3164Decoder, &IID_IRFC3164Decoder, &IID_IMessageDecoder}) {
        ITypeInfo* info = nullptr;
        const HRESULT status = library->GetTypeInfoOfGuid(*id, &info);
        out += "guid " + Guid(*id) + " status " + Hex(ULONG(status));
        if (SUCCEEDED(status)) {
            TYPEATTR* typeAttributes = nullptr;
            if (SUCCEEDED(info->GetTypeAttr(&typeAttributes))) {
                out += " kind " + std::to_string(typeAttributes->typekind);
                info->ReleaseTypeAttr(typeAttributes);
            }
            info->Release();
        }
        out += "\n";
    }
    return out;
}

TEST(TypeLibraryText, ModuleLibraryMatchesTheCheckedInText) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(TypeLibraryFile().c_str(), &library), S_OK);
    const std::string text = TypeLibraryText(library);
    library->Release();
    // The golden bytes are compared as they are, with the length taken from the array.
    const std::string expected(reinterpret_cast<const char*>(kTypeLibraryGolden), sizeof kTypeLibraryGolden);
    EXPECT_EQ(text, expected);
    // Prints this build's whole text on a mismatch, so it can be compared with the golden file.
    if (text != expected) {
        std::printf("--- canonical text of this build ---\n%s---\n", text.c_str());
    }
}

} // namespace
