/*
 * Loads a decoder module and gets one decoder through its exported class object, or through
 * registry activation by progId, and unloads the module at the end. Open and OpenByProgId call
 * Close first, so an object holds at most one module and one decoder. Close releases the COM
 * objects before it asks DllCanUnloadNow, because the module answers by the objects it still
 * counts.
 */
#include "host/module/decoder_module.h"

#include "host/cli/host_platform.h"
#include "host/text/utf8_conversion.h"

#include <cstring>

namespace {

// Turns an export into the typed function pointer by copying its bits; the result is null when the
// module does not export `name`.
template <typename Function> Function ExportedFunction(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "function pointers differ in size");
    if (address != nullptr) {
        std::memcpy(&function, &address, sizeof(function));
    }
    return function;
}

} // namespace

DecoderModule::~DecoderModule() {
    std::string ignored;
    Close(&ignored);
}

bool DecoderModule::Open(const Utf16String& path, std::string* error) {
    std::string ignored;
    Close(&ignored);
    const std::string name = Utf8FromUtf16(path);
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) {
        *error = "cannot load module " + name + ": " + LastModuleErrorText();
        return false;
    }
    auto getClassObject = ExportedFunction<DllGetClassObjectFunction>(module_, "DllGetClassObject");
    if (getClassObject == nullptr) {
        *error = "module " + name + " does not export DllGetClassObject: " + LastModuleErrorText();
    } else {
        canUnloadNow_ = ExportedFunction<DllCanUnloadNowFunction>(module_, "DllCanUnloadNow");
        if (canUnloadNow_ == nullptr) {
            *error = "module " + name + " does not export DllCanUnloadNow: " + LastModuleErrorText();
        }
    }
    // Either missing export leaves the module unusable. It is freed at once, since no object of it
    // exists yet and DllCanUnloadNow may be absent.
    if (getClassObject == nullptr || canUnloadNow_ == nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
        canUnloadNow_ = nullptr;
        return false;
    }
    void* object = nullptr;
    HRESULT status = getClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, &object);
    // A success that gives a null object is reported as E_POINTER.
    if (FAILED(status) || object == nullptr) {
        *error =
            "DllGetClassObject of " + name + " failed: " + StatusText(FAILED(status) ? status : E_POINTER);
        Close(&ignored);
        return false;
    }
    // The factory stays held until Close, where ReleaseObjects releases it after the decoder.
    factory_ = static_cast<IClassFactory*>(object);
    object = nullptr;
    status = factory_->CreateInstance(nullptr, IID_IMessageDecoder, &object);
    if (FAILED(status) || object == nullptr) {
        *error =
            "cannot create a decoder from " + name + ": " + StatusText(FAILED(status) ? status : E_POINTER);
        Close(&ignored);
        return false;
    }
    decoder_ = static_cast<IMessageDecoder*>(object);
    return true;
}

bool DecoderModule::OpenByProgId(const Utf16String& progId, std::string* error) {
    std::string ignored;
    Close(&ignored);
    decoder_ = CreateRegisteredDecoder(progId, error);
    // activated_ tells Close to end the registry activation; no module is loaded on this path.
    activated_ = decoder_ != nullptr;
    return activated_;
}

void DecoderModule::ReleaseObjects() {
    if (decoder_ != nullptr) {
        decoder_->Release();
        decoder_ = nullptr;
    }
    if (factory_ != nullptr) {
        factory_->Release();
        factory_ = nullptr;
    }
}

bool DecoderModule::Close(std::string* error) {
    ReleaseObjects();
    if (activated_) {
        activated_ = false;
        EndRegisteredActivation();
    }
    if (module_ == nullptr) {
        return true;
    }
    // canUnloadNow_ is set whenever module_ is, because Open frees the module when either export
    // is missing.
    const HRESULT answer = canUnloadNow_();
    if (answer != S_OK) {
        *error = "the module is still in use after every object was released (DllCanUnloadNow answered " +
                 StatusText(answer) + "); it stays loaded";
        // Never unloaded: code of the module may still run.
        module_ = nullptr;
        canUnloadNow_ = nullptr;
        return false;
    }
    // module_ is cleared whether or not FreeLibrary succeeded, so a later Close does not try
    // again.
    const bool unloaded = FreeLibrary(module_) != FALSE;
    module_ = nullptr;
    canUnloadNow_ = nullptr;
    if (!unloaded) {
        *error = "cannot unload the module: " + LastModuleErrorText();
    }
    return unloaded;
}
