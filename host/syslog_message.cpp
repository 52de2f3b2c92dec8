#include "host/syslog_message.h"

void SyslogMessage::Reset(Utf16String rawText) {
    rawText_ = std::move(rawText);
    fields_.clear();
}

const Utf16String* SyslogMessage::FindField(LONG index) const {
    for (const Field& field : fields_) {
        if (field.index == index) {
            return &field.value;
        }
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE SyslogMessage::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISyslogMessage)) {
        *object = static_cast<ISyslogMessage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE SyslogMessage::GetRawText(BSTR* text) {
    if (text == nullptr) {
        return E_POINTER;
    }
    if (FAILED(getRawTextStatus_)) {
        return getRawTextStatus_;
    }
    if (returnNullText_) {
        *text = nullptr;
        return S_OK;
    }
    BSTR copy = SysAllocStringLen(rawText_.data(), UINT(rawText_.size()));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    *text = copy;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SyslogMessage::SetField(LONG index, BSTR value) {
    fields_.push_back(
        Field{index, value == nullptr ? Utf16String() : Utf16String(value, SysStringLen(value))});
    return S_OK;
}
