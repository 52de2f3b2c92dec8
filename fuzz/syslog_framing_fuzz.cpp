// The TCP framing, the UDP datagram and the PRI reader on any bytes. The first byte chooses the
// message limit (1 to 64, small so that truncation is reached on short inputs), the second the
// chunking; the rest is one connection's stream. Invariants:
// - the stream in any chunking gives the same messages (and the same framing errors) as in one piece,
//   and those of a plain reference reading of the whole stream;
// - every message is at most the limit, exactly the limit when truncated (or cut by the end inside
//   a counted frame), and buffering stays within the limit and one byte;
// - each syslog message re-framed octet-counted parses back to itself;
// - the PRI of each message is consistent: no length iff no PRI, a value 0..191 spelled by its bytes.
#include "host/network/syslog_framing.h"
#include "host/network/syslog_pri.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Message {
    std::string text;
    bool truncated;
    bool operator==(const Message& other) const { return text == other.text && truncated == other.truncated; }
};

struct Outcome {
    std::vector<Message> messages;
    uint64_t errors = 0;
    std::string error;
    bool operator==(const Outcome& other) const {
        return messages == other.messages && errors == other.errors && error == other.error;
    }
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The stream read as a whole, index by index: what the framer must give in any chunking.
Outcome Reference(const std::string& s, size_t maxMessage) {
    Outcome outcome;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && IsDigit(s[j])) {
            ++j;
        }
        // Counted only as digits, SP, "<"; a longer run of digits than any count has is a line.
        if (j > i && j - i <= 20 && j + 1 < s.size() && s[j] == ' ' && s[j + 1] == '<') {
            size_t count = 0;
            for (size_t k = i; k < j && count <= kMaxOctetCount; ++k) {
                count = count * 10 + size_t(s[k] - '0');
            }
            if (s[i] == '0' || count > kMaxOctetCount) {
                ++outcome.errors;
                outcome.error = s[i] == '0' ? "octet count with a leading zero" : "octet count above 16 MiB";
            } else {
                const size_t body = j + 1;
                const size_t wanted = count < maxMessage ? count : maxMessage;
                if (s.size() - body < wanted) {
                    outcome.messages.push_back(Message{s.substr(body), true});
                    return outcome;
                }
                std::string text = s.substr(body, wanted);
                const bool truncated = count > maxMessage;
                if (!truncated && !text.empty() && text.back() == '\n') {
                    text.pop_back();
                    if (!text.empty() && text.back() == '\r') {
                        text.pop_back();
                    }
                }
                outcome.messages.push_back(Message{text, truncated});
                i = s.size() - body < count ? s.size() : body + count;
                continue;
            }
        }
        const size_t lf = s.find('\n', i);
        const size_t end = lf == std::string::npos ? s.size() : lf;
        std::string line = s.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            const bool truncated = line.size() > maxMessage;
            outcome.messages.push_back(
                Message{line.substr(0, truncated ? maxMessage : line.size()), truncated});
        }
        i = end + 1;
    }
    return outcome;
}

// Feeds the stream in pieces whose sizes come from `seed` (0: one piece), then ends it.
Outcome Framed(const std::string& s, size_t maxMessage, uint32_t seed) {
    StreamFramer framer(maxMessage);
    Outcome outcome;
    auto collect = [&](const FramedMessage& m) {
        outcome.messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    };
    size_t at = 0;
    uint32_t state = seed;
    do {
        size_t piece = s.size() - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = std::min<size_t>(piece, 1 + (state >> 16) % (1 + maxMessage * 2));
        }
        // A copy of each piece alone, so that reading past it shows under the sanitizer.
        const std::vector<char> bytes(s.begin() + std::ptrdiff_t(at), s.begin() + std::ptrdiff_t(at + piece));
        framer.Feed(bytes.data(), bytes.size(), collect);
        Require(framer.BufferedBytes() <= maxMessage + 1);
        at += piece;
    } while (at < s.size());
    framer.Finish(collect);
    Require(framer.BufferedBytes() == 0);
    outcome.errors = framer.Errors();
    outcome.error = framer.ErrorText();
    Require((outcome.errors == 0) == outcome.error.empty());
    return outcome;
}

void CheckPri(const std::string& text) {
    const PriPrefix prefix = ParsePri(text.data(), text.size());
    Require((prefix.length == 0) == (prefix.pri == -1));
    if (prefix.pri == -1) {
        return;
    }
    Require(prefix.pri >= 0 && prefix.pri <= 191);
    Require(prefix.length >= 3 && prefix.length <= 5 && prefix.length <= text.size());
    Require(text[0] == '<' && text[prefix.length - 1] == '>');
    int value = 0;
    for (size_t i = 1; i + 1 < prefix.length; ++i) {
        Require(IsDigit(text[i]));
        value = value * 10 + (text[i] - '0');
    }
    Require(value == prefix.pri);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t maxMessage = 1 + data[0] % 64;
    const uint32_t seed = 1 + data[1];
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    const Outcome whole = Framed(stream, maxMessage, 0);
    Require(whole == Reference(stream, maxMessage));
    Require(Framed(stream, maxMessage, seed) == whole);

    for (const Message& message : whole.messages) {
        Require(!message.text.empty() && message.text.size() <= maxMessage);
        // Cut at the limit, or cut shorter by the end of the stream inside a counted frame.
        Require(!message.truncated || message.text.size() == maxMessage || message.text[0] == '<');
        if (message.text[0] == '<' && message.text.back() != '\n') {
            // A syslog message re-framed octet-counted parses back to itself.
            const Outcome again =
                Framed(std::to_string(message.text.size()) + " " + message.text, maxMessage, 0);
            Require(again.messages.size() == 1 && again.messages[0].text == message.text);
            Require(!again.messages[0].truncated && again.errors == 0);
        }
        CheckPri(message.text);
    }
    CheckPri(stream);

    const FramedMessage datagram = DatagramMessage(stream.data(), stream.size(), maxMessage);
    Require(datagram.data == stream.data() && datagram.size <= maxMessage);
    size_t wholeSize = stream.size();
    if (wholeSize > 0 && stream[wholeSize - 1] == '\n') {
        --wholeSize;
        if (wholeSize > 0 && stream[wholeSize - 1] == '\r') {
            --wholeSize;
        }
    }
    Require(datagram.truncated == (wholeSize > maxMessage));
    Require(datagram.size == (datagram.truncated ? maxMessage : wholeSize));
    return 0;
}
