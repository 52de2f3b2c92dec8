// Cutting received bytes into syslog messages: a TCP connection's stream (RFC 6587 framing) and UDP
// datagrams. Pure functions over bytes; the network code hands them what it read.
#pragma once

#include <cstddef>
#include <string>

struct FramedMessage {
    const char* data;
    size_t size;
    bool truncated; // the message was longer than the limit and is cut at it
};

// The largest octet count taken as a length; above it the count is a framing error.
constexpr size_t kMaxOctetCount = size_t(16) * 1024 * 1024;

// One TCP connection's byte stream cut into messages, decided frame by frame:
// - a frame that begins with a digit is octet-counted, "LEN SP MSG": LEN a decimal without leading
//   zero, at most kMaxOctetCount; anything else there (a non-digit before the SP, a leading zero, a
//   larger value) is a framing error;
// - any other frame is non-transparent, ended by LF; one CR before the LF is dropped. An empty line
//   is no message (so that an LF a sender puts after an octet-counted frame is harmless).
// A message longer than maxMessage (taken as at least 1) is cut at maxMessage and delivered truncated;
// the rest of its frame is skipped. Buffered bytes never exceed maxMessage + 1, whatever the frames.
// Any chunking of the same bytes gives the same messages.
class StreamFramer {
public:
    explicit StreamFramer(size_t maxMessage);

    // Delivers every message completed by these bytes, in order, as onMessage(const FramedMessage&);
    // the data is valid only during the call. False after a framing error: nothing more is delivered
    // and the connection is to be closed; every message before the error was delivered.
    template <typename OnMessage> bool Feed(const char* data, size_t size, OnMessage&& onMessage) {
        auto* target = &onMessage;
        return FeedBytes(data, size, &Deliver<decltype(target)>, &target);
    }

    // The connection closed: a non-transparent frame in progress is delivered, as it was sent (one
    // trailing CR dropped, as half of a CR LF). An octet-counted frame cut short is not a message.
    template <typename OnMessage> void Finish(OnMessage&& onMessage) {
        auto* target = &onMessage;
        FinishBytes(&Deliver<decltype(target)>, &target);
    }

    // Why Feed returned false, for the message on standard error; empty before any error.
    const char* ErrorText() const { return error_; }

    // Bytes held for a message that spans chunks (at most maxMessage + 1).
    size_t BufferedBytes() const { return buffer_.size(); }

    // True when the stream ended inside an octet-counted frame (Finish delivered nothing of it).
    bool CutInsideCountedFrame() const { return cutInsideCountedFrame_; }

private:
    typedef void (*DeliverFunction)(void* context, const FramedMessage& message);

    // `context` points to a pointer to the caller's callable (a function, or a lambda that may be const).
    template <typename Target> static void Deliver(void* context, const FramedMessage& message) {
        (**static_cast<Target*>(context))(message);
    }

    bool FeedBytes(const char* data, size_t size, DeliverFunction deliver, void* context);
    void FinishBytes(DeliverFunction deliver, void* context);
    // A whole non-transparent line without its LF: drops one trailing CR, cuts, skips an empty line.
    void DeliverLine(const char* data, size_t size, DeliverFunction deliver, void* context) const;
    bool Fail(const char* why);

    enum class State { FrameStart, Count, CountedBody, CountedSkip, LineBody, LineSkip, Failed };

    const size_t maxMessage_;
    State state_ = State::FrameStart;
    std::string buffer_; // the part of the current message received so far, when it spans chunks
    size_t count_ = 0;   // the octet count being read
    size_t wanted_ = 0;  // bytes of the counted message to deliver (the count, at most maxMessage)
    size_t skip_ = 0;    // bytes of the counted frame beyond the limit, still to skip
    const char* error_ = "";
    bool cutInsideCountedFrame_ = false;
};

// One UDP datagram as one message: a trailing LF (and a CR before it) dropped, then cut at maxMessage.
FramedMessage DatagramMessage(const char* data, size_t size, size_t maxMessage);
