#include "host/network/syslog_framing.h"

#include "host/text/byte_search.h"

#include <algorithm>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

StreamFramer::StreamFramer(size_t maxMessage) : maxMessage_(std::max<size_t>(maxMessage, 1)) {}

bool StreamFramer::Fail(const char* why) {
    state_ = State::Failed;
    error_ = why;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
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

bool StreamFramer::FeedBytes(const char* data, size_t size, DeliverFunction deliver, void* context) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        switch (state_) {
        case State::Failed:
            return false;

        case State::FrameStart:
            if (IsDigit(*p)) {
                if (*p == '0') {
                    return Fail("octet count with a leading zero");
                }
                count_ = 0;
                state_ = State::Count;
            } else {
                state_ = State::LineBody;
            }
            break;

        case State::Count:
            for (; p < end && IsDigit(*p); ++p) {
                count_ = count_ * 10 + size_t(*p - '0');
                if (count_ > kMaxOctetCount) {
                    return Fail("octet count above 16 MiB");
                }
            }
            if (p == end) {
                break;
            }
            if (*p != ' ') {
                return Fail("octet count that is not a number");
            }
            ++p;
            wanted_ = std::min(count_, maxMessage_);
            skip_ = count_ - wanted_;
            state_ = State::CountedBody;
            break;

        case State::CountedBody: {
            const size_t available = size_t(end - p);
            if (buffer_.empty() && available >= wanted_) {
                // The whole message in this chunk: handed over where it lies.
                deliver(context, FramedMessage{p, wanted_, skip_ > 0});
                p += wanted_;
            } else {
                const size_t take = std::min(wanted_ - buffer_.size(), available);
                buffer_.append(p, take);
                p += take;
                if (buffer_.size() < wanted_) {
                    break;
                }
                deliver(context, FramedMessage{buffer_.data(), buffer_.size(), skip_ > 0});
                buffer_.clear();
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
                buffer_.clear();
                p = lf + 1;
                state_ = State::FrameStart;
            } else if (buffer_.size() > maxMessage_ && (buffer_.back() != '\r' || p < stop)) {
                // More than the limit before any LF: deliver the cut message now, skip to the LF.
                deliver(context, FramedMessage{buffer_.data(), maxMessage_, true});
                buffer_.clear();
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
    return state_ != State::Failed;
}

void StreamFramer::FinishBytes(DeliverFunction deliver, void* context) {
    if (state_ == State::Failed) {
        return;
    }
    if (state_ == State::LineBody) {
        DeliverLine(buffer_.data(), buffer_.size(), deliver, context);
    }
    cutInsideCountedFrame_ = state_ == State::Count || state_ == State::CountedBody;
    buffer_.clear();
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
