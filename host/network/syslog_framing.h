// Cutting received bytes into syslog messages: a TCP connection's stream (RFC 6587 framing) and UDP
// datagrams. Pure functions over bytes; the network code hands them what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FramedMessage {
    const char* data;
    size_t size;
    // The message was longer than the limit and is cut at it, or the connection closed inside it.
    bool truncated;
};

// The largest octet count taken as a length; above it the count is a framing error.
constexpr size_t kMaxOctetCount = size_t(16) * 1024 * 1024;

// One TCP connection's byte stream cut into messages, decided frame by frame:
// - a frame is octet-counted, "LEN SP MSG", only when it begins with digits, one SP, then "<" (a
//   syslog message starts with its PRI): LEN a decimal without leading zero, at most kMaxOctetCount.
//   Such a frame whose count breaks these rules is a framing error (counted, see Errors()) and is
//   read as a line instead, so that nothing after it is lost. A trailing LF (and a CR before it)
//   inside a whole counted frame is dropped, as for a datagram;
// - any other frame is non-transparent, ended by LF; one CR before the LF is dropped. An empty line
//   is no message (so that an LF a sender puts after an octet-counted frame is harmless). A line
//   that begins with digits, such as "2024-01-01 12:00:00 host app: x" or "000123: %LINK-3-UPDOWN",
//   is a line.
// A message longer than maxMessage (taken as at least 1) is cut at maxMessage and delivered truncated;
// the rest of its frame is skipped. Buffered bytes never exceed maxMessage + 1, whatever the frames,
// and a buffer that a large message grew is given back once that message is delivered.
// Any chunking of the same bytes gives the same messages.
class StreamFramer {
public:
    explicit StreamFramer(size_t maxMessage);

    // Delivers every message completed by these bytes, in order, as onMessage(const FramedMessage&);
    // the data is valid only during the call.
    template <typename OnMessage> void Feed(const char* data, size_t size, OnMessage&& onMessage) {
        auto* target = &onMessage;
        FeedBytes(data, size, &Deliver<decltype(target)>, &target);
    }

    // The connection closed: a frame in progress is delivered as it was received (a line without one
    // trailing CR, as half of a CR LF; an octet-counted frame cut short marked truncated).
    template <typename OnMessage> void Finish(OnMessage&& onMessage) {
        auto* target = &onMessage;
        FinishBytes(&Deliver<decltype(target)>, &target);
    }

    // Framing errors so far, and why the last one was, for the message on standard error.
    uint64_t Errors() const { return errors_; }
    const char* ErrorText() const { return error_; }

    // Bytes held for a message that spans chunks (at most maxMessage + 1).
    size_t BufferedBytes() const { return buffer_.size(); }
    // What the buffers hold in memory, given back after a large message.
    size_t BufferCapacity() const { return buffer_.capacity(); }

private:
    typedef void (*DeliverFunction)(void* context, const FramedMessage& message);

    // `context` points to a pointer to the caller's callable (a function, or a lambda that may be const).
    template <typename Target> static void Deliver(void* context, const FramedMessage& message) {
        (**static_cast<Target*>(context))(message);
    }

    void FeedBytes(const char* data, size_t size, DeliverFunction deliver, void* context);
    void FinishBytes(DeliverFunction deliver, void* context);
    // A whole non-transparent line without its LF: drops one trailing CR, cuts, skips an empty line.
    void DeliverLine(const char* data, size_t size, DeliverFunction deliver, void* context) const;
    // A whole counted message: drops a trailing LF (and a CR before it) unless it was cut.
    static void DeliverCounted(const char* data, size_t size, bool truncated, DeliverFunction deliver,
                               void* context);
    // The frame that began with `prefix_` is a line after all: its bytes so far start the line.
    void BecomeLine();
    void ReleaseBuffer();

    enum class State { FrameStart, Count, CountSpace, CountedBody, CountedSkip, LineBody, LineSkip };

    const size_t maxMessage_;
    State state_ = State::FrameStart;
    std::string buffer_; // the part of the current message received so far, when it spans chunks
    std::string prefix_; // the digits (and SP) of a frame not yet known to be counted, across chunks
    size_t count_ = 0;   // the octet count being read (capped above kMaxOctetCount)
    bool countValid_ = true;
    size_t wanted_ = 0; // bytes of the counted message to deliver (the count, at most maxMessage)
    size_t skip_ = 0;   // bytes of the counted frame beyond the limit, still to skip
    uint64_t errors_ = 0;
    const char* error_ = "";
};

// One UDP datagram as one message: a trailing LF (and a CR before it) dropped, then cut at maxMessage.
FramedMessage DatagramMessage(const char* data, size_t size, size_t maxMessage);
