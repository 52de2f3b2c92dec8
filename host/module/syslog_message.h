// The host's message object: holds one raw text and records every SetField call.
#pragma once

#include "rfc3164decoder.h"

#include <string>
#include <vector>

typedef std::basic_string<OLECHAR> Utf16String;

// A recorded field's text, as a view: its UTF-16 units, or the same characters as ASCII bytes of the
// raw text (when the decoder wrote a piece of it, as a decoder does). Null units and bytes: not written.
struct FieldText {
    const OLECHAR* units = nullptr;
    const char* ascii = nullptr;
    size_t size = 0;

    FieldText() = default;
    // Not explicit: a UTF-16 string, or none (null), is a field text as it stands.
    FieldText(const Utf16String* text)
        : units(text != nullptr ? text->data() : nullptr), size(text != nullptr ? text->size() : 0) {}
    explicit operator bool() const { return units != nullptr || ascii != nullptr; }
};

class SyslogMessage final : public ISyslogMessage {
public:
    struct Field {
        LONG index;
        Utf16String value;
        bool operator==(const Field& other) const { return index == other.index && value == other.value; }
    };

    SyslogMessage() = default;
    explicit SyslogMessage(Utf16String rawText) : rawText_(std::move(rawText)) {}
    SyslogMessage(const SyslogMessage&) = delete;
    SyslogMessage& operator=(const SyslogMessage&) = delete;

    // Reuses the object for another message: new raw text, no recorded fields.
    void Reset(Utf16String rawText);
    // The same, exchanging texts: *rawText gets the previous text, whose storage the caller reuses.
    void Reset(Utf16String* rawText) {
        rawText_.swap(*rawText);
        utf8Text_ = nullptr;
        fieldCount_ = 0;
        nextAscii_ = 0;
    }
    // The same with the raw text as UTF-8 bytes, as AppendUtf16FromUtf8 reads them: GetRawText makes
    // its string straight from them. The bytes are the caller's and must stay until the next Reset.
    void ResetUtf8(const char* bytes, size_t size) {
        utf8Text_ = bytes;
        utf8Size_ = size;
        nulAsText_ = false;
        fieldCount_ = 0;
        nextAscii_ = 0;
    }
    // The same for a received message: GetRawText hands each NUL byte as the four characters "#000"
    // (ConvertReceivedUtf8ToUtf16), found in the same pass.
    void ResetReceivedUtf8(const char* bytes, size_t size) {
        ResetUtf8(bytes, size);
        nulAsText_ = true;
    }
    // Gives back the storage kept for the next messages where a large message grew it beyond `keep`
    // bytes, so that one large message does not hold its memory for the rest of the run.
    // True when it gave any back.
    bool ReleaseStorageBeyond(size_t keep);
    // GetRawText fails with this status (when negative) instead of returning the text.
    void FailGetRawText(HRESULT status) { getRawTextStatus_ = status; }
    // GetRawText succeeds with a null text.
    void ReturnNullText(bool on) { returnNullText_ = on; }

    // The recorded fields in the order of the calls (a copy).
    std::vector<Field> Fields() const;
    // The value of the first recorded field with this index, or null when it was not written.
    const Utf16String* FindField(LONG index) const;
    // The same as a view, without a copy of a field that is the raw text's own bytes.
    FieldText FindFieldText(LONG index) const;
    ULONG References() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) override;

private:
    Utf16String rawText_;
    const char* utf8Text_ = nullptr; // when set, the raw text instead of rawText_
    size_t utf8Size_ = 0;
    bool nulAsText_ = false;
    std::vector<OLECHAR> utf16Scratch_; // for UTF-8 that is not all ASCII
    // A recorded field. A value that is ASCII bytes of the UTF-8 raw text is kept as their place
    // there (ascii), not copied: the record is written from those bytes.
    struct Recorded {
        LONG index;
        const char* ascii;
        size_t asciiSize;
        mutable Utf16String value; // filled from `ascii` when asked for as a string
        const Utf16String& Value() const;
    };
    // Keeps `value` (`size` units) as its place in the UTF-8 raw text when it is a piece of it there,
    // in ASCII; false when it is not (*field then holds no place).
    bool KeepAsPiece(const OLECHAR* value, size_t size, Recorded* field);
    // The first fieldCount_ entries are this message's fields; the rest keep their storage for the
    // next messages, so that recording a field seldom allocates.
    std::vector<Recorded> fields_;
    size_t fieldCount_ = 0;
    // Where in the UTF-8 raw text the next field is looked for: after the last one found there.
    size_t nextAscii_ = 0;
    HRESULT getRawTextStatus_ = S_OK;
    bool returnNullText_ = false;
    // The host owns the object; the count only shows that callers balance their references.
    ULONG references_ = 1;
};
