// The host's message object: holds one raw text and records every SetField call.
#pragma once

#include "rfc3164decoder.h"

#include <string>
#include <vector>

typedef std::basic_string<OLECHAR> Utf16String;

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
    }
    // The same with the raw text as UTF-8 bytes, as AppendUtf16FromUtf8 reads them: GetRawText makes
    // its string straight from them. The bytes are the caller's and must stay until the next Reset.
    void ResetUtf8(const char* bytes, size_t size) {
        utf8Text_ = bytes;
        utf8Size_ = size;
        nulAsText_ = false;
        fieldCount_ = 0;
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
    std::vector<Field> Fields() const {
        return std::vector<Field>(fields_.begin(), fields_.begin() + std::ptrdiff_t(fieldCount_));
    }
    // The value of the first recorded field with this index, or null when it was not written.
    const Utf16String* FindField(LONG index) const;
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
    // The first fieldCount_ entries are this message's fields; the rest keep their storage for the
    // next messages, so that recording a field seldom allocates.
    std::vector<Field> fields_;
    size_t fieldCount_ = 0;
    HRESULT getRawTextStatus_ = S_OK;
    bool returnNullText_ = false;
    // The host owns the object; the count only shows that callers balance their references.
    ULONG references_ = 1;
};
