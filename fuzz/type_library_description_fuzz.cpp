// The type-library description reader on any bytes. Invariants: a refused text names a line that
// exists; an accepted one loads, and the loaded library reports exactly what was read: its types,
// their functions with their names and parameters, and implemented types that all resolve.
#include "platform/platform.h"
#include "platform/posix/type_library_description.h"
#include "platform/posix/test_controls.h"

#include <algorithm>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckView(ITypeInfo* info, const posix_platform::TypeView& view) {
    TYPEATTR* attributes = nullptr;
    Check(info->GetTypeAttr(&attributes) == S_OK);
    Check(attributes->typekind == view.kind && attributes->cFuncs == view.functions.size() &&
          attributes->cImplTypes == view.implemented.size() && attributes->wTypeFlags == view.flags);
    info->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < view.functions.size(); ++i) {
        const auto& function = view.functions[i];
        FUNCDESC* description = nullptr;
        Check(info->GetFuncDesc(i, &description) == S_OK);
        Check(description->memid == function.memid &&
              size_t(description->cParams) == function.parameters.size());
        info->ReleaseFuncDesc(description);
        // A member id names the first function that carries it.
        const auto& named = *std::find_if(view.functions.begin(), view.functions.end(),
                                          [&](const auto& f) { return f.memid == function.memid; });
        BSTR names[2] = {};
        UINT count = 0;
        Check(info->GetNames(function.memid, names, 2, &count) == S_OK);
        Check(count == std::min<size_t>(2, named.parameters.size() + 1));
        for (UINT n = 0; n < count; ++n) {
            SysFreeString(names[n]);
        }
        // The name finds a function: this one, or one before it with the same member id or name.
        LPOLESTR name = const_cast<LPOLESTR>(function.name.c_str());
        MEMBERID id = 0;
        Check(info->GetIDsOfNames(&name, 1, &id) == S_OK);
    }
    for (UINT i = 0; i < view.implemented.size(); ++i) {
        HREFTYPE reference = 0;
        ITypeInfo* implemented = nullptr;
        Check(info->GetRefTypeOfImplType(i, &reference) == S_OK);
        Check(info->GetRefTypeInfo(reference, &implemented) == S_OK);
        implemented->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    posix_platform::LibraryDescription library;
    size_t line = 0;
    const bool read = posix_platform::ReadLibraryDescription(text, size, &library, &line);
    if (!read) {
        Check(line <= size_t(std::count(text, text + size, '\n')) + 1);
    }
    ITypeLib* loaded = nullptr;
    const HRESULT status = posix_platform::LoadTypeLibraryFromText(text, size, &loaded);
    Check(read == (status == S_OK));
    if (!read) {
        Check(loaded == nullptr);
        return 0;
    }
    Check(loaded->GetTypeInfoCount() == library.types.size());
    for (UINT i = 0; i < library.types.size(); ++i) {
        const auto& type = library.types[i];
        ITypeInfo* info = nullptr;
        Check(loaded->GetTypeInfo(i, &info) == S_OK);
        CheckView(info, type.view);
        HREFTYPE reference = 0;
        const bool hasView = info->GetRefTypeOfImplType(UINT(-1), &reference) == S_OK;
        Check(hasView == type.hasInterfaceView);
        if (hasView) {
            ITypeInfo* view = nullptr;
            Check(info->GetRefTypeInfo(reference, &view) == S_OK);
            CheckView(view, type.interfaceView);
            view->Release();
        }
        info->Release();
    }
    loaded->Release();
    Check(posix_platform::TypeLibrariesAlive() == 0);
    return 0;
}
