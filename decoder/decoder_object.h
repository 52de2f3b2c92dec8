// The RFC3164Decoder object: ISupportErrorInfo (primary), IRFC3164Decoder (identity) and
// IMessageDecoder, in that order, over one reference count.
#pragma once

#include "decoder/interface_table.h"
#include "decoder/type_info_holder.h"
#include "rfc3164decoder.h"
#include "server/heap_pool.h"

#include <cstddef>

class DecoderObject final : public ISupportErrorInfo,
                            public IRFC3164Decoder,
                            public IMessageDecoder,
                            public PooledObject {
public:
    // Distances of the interface pointers from the primary one, in the object's interface order.
    static constexpr DWORD_PTR AutomationOffset = sizeof(void*);
    static constexpr DWORD_PTR MessageDecoderOffset = 2 * sizeof(void*);
    static const InterfaceEntry Interfaces[];

    // One unit of the module's lockCount for the object's life; the caller queries it.
    DecoderObject();
    ~DecoderObject();
    DecoderObject(const DecoderObject&) = delete;
    DecoderObject& operator=(const DecoderObject&) = delete;

    // IUnknown, shared by all three interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IDispatch of IRFC3164Decoder
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // IMessageDecoder
    HRESULT STDMETHODCALLTYPE SetParameters(LONG value, BSTR first, BSTR second) override;
    HRESULT STDMETHODCALLTYPE Notify() override;
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override;

    // For tests: what SetParameters stored.
    LONG StoredInteger() const { return storedInteger_; }
    BSTR FirstStoredString() const { return firstString_; }
    BSTR SecondStoredString() const { return secondString_; }

private:
    // Plain: the apartment model keeps each object on one thread.
    LONG referenceCount_ = 0;
    LONG storedInteger_ = 0;
    BSTR firstString_ = nullptr;
    BSTR secondString_ = nullptr;
};

// Interfaces for which the object reports error-information support.
inline constexpr const IID* ErrorInfoInterfaces[] = {&IID_IRFC3164Decoder};

// The type information of IRFC3164Decoder, shared by all decoder objects.
extern TypeInfoHolder decoderTypeInfo;

// Makes a decoder object and queries it for `iid`; on failure the object is gone again.
// E_OUTOFMEMORY (the target of `object` untouched) or the query's status.
HRESULT CreateDecoder(REFIID iid, void** object);
