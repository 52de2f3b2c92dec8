#include "host/network/syslog_framing.h"

#include "host/text/byte_search.h"

#include <algorithm>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// More digits than any count below kMaxOctetCount could have, with leading zeros: such a frame is a
// line, whatever follows (the digits need not be kept to tell).
constexpr size_t kMaxCountDigits = 20;
// A buffer that a message grew beyond this is given back once the message is delivered, so that a
// connection that once sent a large message does not keep its memory.
constexpr size_t kKeptCapacity = 16 * 1024;

} // namespace

StreamFramer::StreamFramer(size_t maxMessage) : maxMessage_(std::max<size_t>(maxMessage, 1)) {}

void StreamFramer::ReleaseBuffer() {
    if (buffer_.capacity() > kKeptCapacity) {
        std::string().swap(buffer_);
    } else {
        buffer_.clear();
    }
}

void StreamFramer::DeliverLine(const char* data, size_t size, DeliverFunction deliver, void* context) const {
    if (size > 0 && data[size - 1] == '\r') {
        --size;
    }
    if (size == 0) {
        return;
    }
    const bool truncated = size > maxMessage_;
    deliver(context, FramedMessage{data, truncated ? maxMessage_ : size, truncated});
}

void StreamFramer::DeliverCounted(const char* data, size_t size, bool truncated, DeliverFunction deliver,
                                  void* context) {
    if (!truncated && size > 0 && data[size - 1] == '\n') {
        --size;
        if (size > 0 && data[size - 1] == '\r') {
            --size;
        }
    }
    deliver(context, FramedMessage{data, size, truncated});
}

void StreamFramer::BecomeLine() {
    // Only across chunks: within one chunk the caller rewinds to the frame's start instead.
    buffer_.assign(prefix_, 0, std::min(prefix_.size(), maxMessage_ + 1));
    prefix_.clear();
    state_ = State::LineBody;
}

void StreamFramer::FeedBytes(const char* data, size_t size, DeliverFunction deliver, void* context) {
    const char* p = data;
    const char* const end = data + size;
    // Where the frame being told counted or not began, when it began in this chunk (then prefix_ is
    // empty); else its bytes so far are in prefix_.
    const char* frameStart = nullptr;
    auto becomeLine = [&] {
        if (frameStart != nullptr) {
            p = frameStart;
            state_ = State::LineBody;
        } else {
            // The frame began in an earlier chunk: its bytes of this one are the rest of the prefix.
            prefix_.append(data, size_t(p - data));
            BecomeLine();
        }
        frameStart = nullptr;
    };
    while (p < end) {
        switch (state_) {
        case State::FrameStart:
            if (IsDigit(*p)) {
                frameStart = p;
                count_ = 0;
                countValid_ = *p != '0';
                state_ = State::Count;
            } else {
                state_ = State::LineBody;
            }
            break;

        case State::Count: {
            for (; p < end && IsDigit(*p); ++p) {
                if (count_ <= kMaxOctetCount) {
                    count_ = count_ * 10 + size_t(*p - '0');
                }
            }
            if (prefix_.size() + size_t(p - (frameStart != nullptr ? frameStart : data)) > kMaxCountDigits) {
                becomeLine();
                break;
            }
            if (p == end) {
                break;
            }
            if (*p != ' ') {
                becomeLine();
                break;
            }
            ++p;
            state_ = State::CountSpace;
            break;
        }

        case State::CountSpace:
            if (*p != '<') {
                becomeLine();
                break;
            }
            if (!countValid_ || count_ > kMaxOctetCount) {
                ++errors_;
                error_ = !countValid_ ? "octet count with a leading zero" : "octet count above 16 MiB";
                becomeLine();
                break;
            }
            prefix_.clear();
            frameStart = nullptr;
            wanted_ = std::min(count_, maxMessage_);
            skip_ = count_ - wanted_;
            state_ = State::CountedBody;
            break;

        case State::CountedBody: {
            const size_t available = size_t(end - p);
            if (buffer_.empty() && available >= wanted_) {
                // The whole message in this chunk: handed over where it lies.
                DeliverCounted(p, wanted_, skip_ > 0, deliver, context);
                p += wanted_;
            } else {
                const size_t take = std::min(wanted_ - buffer_.size(), available);
                buffer_.append(p, take);
                p += take;
                if (buffer_.size() < wanted_) {
                    break;
                }
                DeliverCounted(buffer_.data(), buffer_.size(), skip_ > 0, deliver, context);
                ReleaseBuffer();
            }
            state_ = skip_ > 0 ? State::CountedSkip : State::FrameStart;
            break;
        }

        case State::CountedSkip: {
            const size_t take = std::min(skip_, size_t(end - p));
            p += take;
            skip_ -= take;
            if (skip_ == 0) {
                state_ = State::FrameStart;
            }
            break;
        }

        case State::LineBody: {
            const char* lf = FindByte(p, size_t(end - p), '\n');
            if (buffer_.empty() && lf != nullptr) {
                DeliverLine(p, size_t(lf - p), deliver, context);
                p = lf + 1;
                state_ = State::FrameStart;
                break;
            }
            // The line spans chunks: keep at most maxMessage + 1 bytes, the one beyond the limit
            // telling a cut message from one that ends at the limit with a CR LF.
            const char* stop = lf != nullptr ? lf : end;
            const size_t take = std::min(maxMessage_ + 1 - buffer_.size(), size_t(stop - p));
            buffer_.append(p, take);
            p += take;
            if (p == stop && lf != nullptr) {
                DeliverLine(buffer_.data(), buffer_.size(), deliver, context);
                ReleaseBuffer();
                p = lf + 1;
                state_ = State::FrameStart;
            } else if (buffer_.size() > maxMessage_ && (buffer_.back() != '\r' || p < stop)) {
                // More than the limit before any LF: deliver the cut message now, skip to the LF.
                deliver(context, FramedMessage{buffer_.data(), maxMessage_, true});
                ReleaseBuffer();
                state_ = State::LineSkip;
            }
            break;
        }

        case State::LineSkip: {
            const char* lf = FindByte(p, size_t(end - p), '\n');
            if (lf == nullptr) {
                p = end;
            } else {
                p = lf + 1;
                state_ = State::FrameStart;
            }
            break;
        }
        }
    }
    if (state_ == State::Count || state_ == State::CountSpace) {
        // The frame is not told yet: its bytes of this chunk wait for the next one.
        const char* from = frameStart != nullptr ? frameStart : data;
        prefix_.append(from, size_t(end - from));
    }
}

void StreamFramer::FinishBytes(DeliverFunction deliver, void* context) {
    switch (state_) {
    case State::LineBody:
        DeliverLine(buffer_.data(), buffer_.size(), deliver, context);
        break;
    case State::Count:
    case State::CountSpace:
        // Digits that no "<" followed: a line cut by the close.
        DeliverLine(prefix_.data(), prefix_.size(), deliver, context);
        break;
    case State::CountedBody:
        // Cut by the close: as much as came.
        if (!buffer_.empty()) {
            deliver(context, FramedMessage{buffer_.data(), buffer_.size(), true});
        }
        break;
    default:
        break;
    }
    std::string().swap(buffer_);
    std::string().swap(prefix_);
    state_ = State::FrameStart;
}

FramedMessage DatagramMessage(const char* data, size_t size, size_t maxMessage) {
    if (size > 0 && data[size - 1] == '\n') {
        --size;
        if (size > 0 && data[size - 1] == '\r') {
            --size;
        }
    }
    const bool truncated = size > maxMessage;
    return FramedMessage{data, truncated ? maxMessage : size, truncated};
}
