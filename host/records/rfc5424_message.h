// The RFC 5424 reader: the header, structured data and MSG of a received message after its PRI, read
// strictly by the RFC's grammar. A message that starts "1 " but breaks the grammar is not taken: it
// goes to the decoder like any other text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// One SD-PARAM as it came: the value with its escapes still in.
struct SdParam {
    std::string_view name;
    std::string_view value;
    // The next parameter of the same element with the same name, or kNone; first marks the first
    // parameter of its name in the element (the one a record writes all of them at).
    size_t nextSameName;
    bool first;
    bool escaped; // the value holds a backslash (which may start an escape)
};

struct SdElement {
    std::string_view id;
    size_t firstParam; // in Rfc5424Message::params
    size_t paramCount;
};

struct Rfc5424Message {
    static constexpr size_t kNone = size_t(-1);

    // Each field as sent, empty where the message has "-" (every field but MSG is 1 character or
    // more when present) or, in a cut message, where the field did not arrive whole.
    std::string_view timestamp;
    std::string_view hostName;
    std::string_view appName;
    std::string_view procId;
    std::string_view msgId;
    // The STRUCTURED-DATA as sent, empty for "-"; its elements in order, their parameters in order.
    std::string_view structuredData;
    std::vector<SdElement> elements;
    std::vector<SdParam> params;
    // MSG without a leading UTF-8 BOM; for a cut message, the text from the first field that did not
    // arrive whole. hasMessage is false when nothing follows the structured data.
    bool hasMessage = false;
    std::string_view message;

    // Storage the reader reuses.
    std::vector<size_t> scratchLinks;
    std::vector<size_t> scratchOrder;

    // What a message of many elements or parameters grew beyond `keep` bytes is given back.
    void ReleaseStorageBeyond(size_t keep);
};

// Reads `text`, the message after its PRI. True when it is RFC 5424: it starts "1 " and follows the
// grammar, or, when `truncated` (the message was cut at the size limit), it follows the grammar up to
// the cut. In a cut message a field is whole when the space after it arrived; the fields before the
// first one that is not are kept, and the text from there on is the message. The views point into
// `text`; *message keeps its vectors' storage from call to call. After false, *message holds nothing
// of use.
bool ReadRfc5424(std::string_view text, bool truncated, Rfc5424Message* message);

// The value of an SD-PARAM without its escapes: \" \\ and \] stand for the character after the
// backslash; any other backslash is kept as it is. Calls onPiece(std::string_view) for each piece of
// the value in order (pieces of the value as sent, or the one escaped character).
template <typename OnPiece> void ForEachUnescapedPiece(std::string_view value, OnPiece&& onPiece) {
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            continue;
        }
        const char next = value[i + 1];
        if (next == '"' || next == '\\' || next == ']') {
            if (i > start) {
                onPiece(value.substr(start, i - start));
            }
            start = i + 1; // the escaped character starts the next piece
            ++i;
        }
    }
    if (value.size() > start) {
        onPiece(value.substr(start));
    }
}
