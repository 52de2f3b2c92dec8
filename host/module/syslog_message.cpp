/*
 * Implements the host's ISyslogMessage, reused from message to message. A Reset sets the raw text,
 * GetRawText turns it into a new string for the decoder, and each SetField fills the next slot of
 * fields_. A field value that matches ASCII bytes of a UTF-8 raw text is kept as a pointer into
 * those bytes. It becomes a string only when Fields or FindField asks.
 */
#include "host/module/syslog_message.h"

#include "host/text/utf8_conversion.h"

#include <climits>

void SyslogMessage::Reset(Utf16String rawText) {
    rawText_ = std::move(rawText);
    utf8Text_ = nullptr;
    fieldCount_ = 0;
    nextAscii_ = 0;
}

namespace {

// The string of `size` bytes of UTF-8, converted in `scratch` first: its length must be known when it
// is made. With nulAsText each NUL becomes "#000".
BSTR AllocStringFromUtf8(const char* bytes, size_t size, bool nulAsText, std::vector<OLECHAR>* scratch) {
    // With nulAsText each NUL byte becomes four units, so a result may hold four units per byte.
    // Refusing larger sizes keeps that many units' bytes within a UINT, and GetRawText reports the
    // null as E_OUTOFMEMORY.
    if (size > UINT_MAX / sizeof(OLECHAR) / 4) {
        return nullptr;
    }
    size_t units;
    if (nulAsText) {
        units = ConvertReceivedUtf8ToUtf16(bytes, size, scratch);
    } else {
        // UTF-8 gives at most one UTF-16 unit per byte, so `size` units suffice; the scratch only
        // grows.
        if (scratch->size() < size) {
            scratch->resize(size);
        }
        units = ConvertUtf8ToUtf16(bytes, size, scratch->data());
    }
    return SysAllocStringLen(scratch->data(), UINT(units));
}

} // namespace

const Utf16String& SyslogMessage::Recorded::Value() const {
    if (ascii != nullptr) {
        value.assign(ascii, ascii + asciiSize);
    }
    return value;
}

std::vector<SyslogMessage::Field> SyslogMessage::Fields() const {
    std::vector<Field> fields;
    for (size_t i = 0; i < fieldCount_; ++i) {
        fields.push_back(Field{fields_[i].index, fields_[i].Value()});
    }
    return fields;
}

// Only the first field with this index counts: after SetField(3, "a") and SetField(3, "b") the
// answer is "a".
const Utf16String* SyslogMessage::FindField(LONG index) const {
    for (size_t i = 0; i < fieldCount_; ++i) {
        if (fields_[i].index == index) {
            return &fields_[i].Value();
        }
    }
    return nullptr;
}

FieldText SyslogMessage::FindFieldText(LONG index) const {
    for (size_t i = 0; i < fieldCount_; ++i) {
        const Recorded& field = fields_[i];
        if (field.index == index) {
            if (field.ascii == nullptr) {
                return FieldText(&field.value);
            }
            FieldText text;
            text.ascii = field.ascii;
            text.size = field.asciiSize;
            return text;
        }
    }
    return FieldText();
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
    BSTR copy = utf8Text_ != nullptr ? AllocStringFromUtf8(utf8Text_, utf8Size_, nulAsText_, &utf16Scratch_)
                                     : SysAllocStringLen(rawText_.data(), UINT(rawText_.size()));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    *text = copy;
    return S_OK;
}

bool SyslogMessage::KeepAsPiece(const OLECHAR* value, size_t size, Recorded* field) {
    field->ascii = nullptr;
    if (utf8Text_ == nullptr || size == 0) {
        return false;
    }
    // A decoder writes pieces of the raw text in order, each after the last or after one separator:
    // such a piece of ASCII is kept as its place, after a check of every unit.
    for (const size_t at : {nextAscii_, nextAscii_ + 1}) {
        // Both bounds are checked by subtraction, so a large `size` cannot overflow. For example,
        // raw text "host app" keeps "host" at 0 (next 4); "app" misses at 4 (the space) and is
        // kept at 5 (next 8).
        if (at <= utf8Size_ && size <= utf8Size_ - at && SameAsAscii(value, utf8Text_ + at, size)) {
            field->ascii = utf8Text_ + at;
            field->asciiSize = size;
            nextAscii_ = at + size;
            return true;
        }
    }
    return false;
}

HRESULT STDMETHODCALLTYPE SyslogMessage::SetField(LONG index, BSTR value) {
    // Slots beyond fieldCount_ are reused, so their value storage from earlier messages is written
    // over instead of allocated.
    if (fieldCount_ == fields_.size()) {
        fields_.emplace_back();
    }
    Recorded& field = fields_[fieldCount_];
    field.index = index;
    const size_t size = value != nullptr ? SysStringLen(value) : 0;
    // A kept piece leaves field.value as the slot held it; Value overwrites it when asked.
    if (!KeepAsPiece(value, size, &field)) {
        if (value == nullptr) {
            field.value.clear();
        } else {
            field.value.assign(value, size);
        }
    }
    ++fieldCount_;
    return S_OK;
}

bool SyslogMessage::ReleaseStorageBeyond(size_t keep) {
    bool released = false;
    // `keep` is in bytes: with two-byte units and keep 65536, a capacity of 40000 units (80000
    // bytes) is given back.
    if (rawText_.capacity() * sizeof(OLECHAR) > keep) {
        Utf16String().swap(rawText_);
        released = true;
    }
    if (utf16Scratch_.capacity() * sizeof(OLECHAR) > keep) {
        std::vector<OLECHAR>().swap(utf16Scratch_);
        released = true;
    }
    // Only unused slots are trimmed; the current message's fields keep their values.
    for (size_t i = fieldCount_; i < fields_.size(); ++i) {
        if (fields_[i].value.capacity() * sizeof(OLECHAR) > keep) {
            Utf16String().swap(fields_[i].value);
            released = true;
        }
    }
    return released;
}
