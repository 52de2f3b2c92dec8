/*
 * SyslogMessage holds a message's raw text and the fields set on it by index, behind the
 * ISyslogMessage COM interface. Reset swaps in new text and empties the fields, SetField appends,
 * FindField looks one up, and GetRawText hands out a copy of the text.
 */
#include "host/syslog_message.h"

void SyslogMessage::Reset(Utf16String rawText) {
    rawText_ = std::move(rawText);
    // Entries past fieldCount_ stay allocated, so SetField reuses their storage.
    fieldCount_ = 0;
}

const Utf16String* SyslogMessage::FindField(LONG index) const {
    // Only the first fieldCount_ entries count; when an index was set twice, the first wins.
    for (size_t i = 0; i < fieldCount_; ++i) {
        if (fields_[i].index == index) {
            return &fields_[i].value;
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
    // The length is passed, so embedded NULs survive.
    BSTR copy = SysAllocStringLen(rawText_.data(), UINT(rawText_.size()));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    *text = copy;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SyslogMessage::SetField(LONG index, BSTR value) {
    if (fieldCount_ == fields_.size()) {
        fields_.emplace_back();
    }
    Field& field = fields_[fieldCount_];
    field.index = index;
    // A null BSTR gives an empty value.
    if (value == nullptr) {
        field.value.clear();
    } else {
        field.value.assign(value, SysStringLen(value));
    }
    ++fieldCount_;
    return S_OK;
}
