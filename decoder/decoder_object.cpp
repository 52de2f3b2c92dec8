/*
 * Implements the decoder object. QueryInterface answers from the static Interfaces table, measured
 * from the ISupportErrorInfo base. The IDispatch methods defer to the shared decoderTypeInfo, and
 * Decode passes through to the header decoder. The constructor takes one unit of the module's lock
 * count, which the destructor gives back while also freeing the two stored strings. CreateDecoder
 * builds an object whose count starts at zero and hands it out only through a query that succeeds,
 * which adds the first reference.
 */
#include "decoder/decoder_object.h"
#include "decoder/header_decoder.h"
#include "server/heap_pool.h"
#include "server/server_module.h"

// The first matching row wins; the first row also answers IUnknown with the object's identity.
const InterfaceEntry DecoderObject::Interfaces[] = {
    {&IID_IRFC3164Decoder, AutomationOffset, InterfaceKindOffset},
    {&IID_IDispatch, AutomationOffset, InterfaceKindOffset},
    {&IID_ISupportErrorInfo, 0, InterfaceKindOffset},
    {&IID_IMessageDecoder, MessageDecoderOffset, InterfaceKindOffset},
    {nullptr, 0, InterfaceKindEnd},
};

TypeInfoHolder decoderTypeInfo = {
    &IID_IRFC3164Decoder, &LIBID_RFC3164DECODERLib, 1, 0, 0x0409, {nullptr}, nullptr, 0, {false}};

DecoderObject::DecoderObject() {
    InterlockedIncrement(&currentModule->lockCount);
}

DecoderObject::~DecoderObject() {
    InterlockedDecrement(&currentModule->lockCount);
    SysFreeString(secondString_);
    SysFreeString(firstString_);
}

HRESULT DecoderObject::QueryInterface(REFIID iid, void** object) {
    // The cast picks the ISupportErrorInfo base, the pointer the table's offsets start from:
    // AutomationOffset lies one pointer on, MessageDecoderOffset two.
    return TableQueryInterface(static_cast<ISupportErrorInfo*>(this), Interfaces, iid, object);
}

ULONG DecoderObject::AddRef() {
    return ULONG(++referenceCount_);
}

ULONG DecoderObject::Release() {
    // The count is kept in a local because after delete the member is gone; the destructor also
    // releases the module lock and both strings.
    const LONG count = --referenceCount_;
    if (count == 0) {
        delete this;
    }
    return ULONG(count);
}

HRESULT DecoderObject::InterfaceSupportsErrorInfo(REFIID iid) {
    for (const IID* supported : ErrorInfoInterfaces) {
        if (IsEqualGUID(*supported, iid)) {
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT DecoderObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

// Every index gives the same type information.
HRESULT DecoderObject::GetTypeInfo(UINT, LCID locale, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    return decoderTypeInfo.GetTypeInfo(locale, info);
}

HRESULT DecoderObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
    return decoderTypeInfo.GetIDsOfNames(names, count, locale, ids);
}

HRESULT DecoderObject::Invoke(DISPID member, REFIID, LCID locale, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    ITypeInfo* info = nullptr;
    // Only a null info ends the call early, with the holder's status; otherwise the call goes to
    // the IRFC3164Decoder base, whose vtable the type information describes.
    const HRESULT status = decoderTypeInfo.LoadedTypeInfo(locale, &info);
    if (info == nullptr) {
        return status;
    }
    return info->Invoke(static_cast<IRFC3164Decoder*>(this), member, flags, params, result, exception,
                        argumentError);
}

HRESULT DecoderObject::SetParameters(LONG value, BSTR first, BSTR second) {
    // Each old string is freed before its copy replaces it, so repeated calls do not pile up
    // strings; the call answers S_OK whatever the allocations return.
    storedInteger_ = value;
    SysFreeString(firstString_);
    firstString_ = SysAllocString(first);
    SysFreeString(secondString_);
    secondString_ = SysAllocString(second);
    return S_OK;
}

HRESULT DecoderObject::Notify() {
    return S_OK;
}

HRESULT DecoderObject::Decode(ISyslogMessage* message, VARIANT_BOOL* handled) {
    // Hosts are outside our control: a missing message or flag is refused rather than followed.
    if (message == nullptr || handled == nullptr) {
        return E_POINTER;
    }
    return ::Decode(message, handled);
}

HRESULT CreateDecoder(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    auto* decoder = new DecoderObject();
    if (decoder == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT status = decoder->QueryInterface(iid, object);
    // A failed query added no reference, so the count is still zero and the object is deleted
    // directly; after a successful one the count is 1 and owned by the caller.
    if (status != S_OK) {
        delete decoder; // it holds no reference yet
    }
    return status;
}
