// The stop's one drain: every open connection and UDP socket is read in turn, one read each per
// turn, so that a sender that never pauses cannot starve the others, until each has been quiet for a
// moment or has ended, or the deadline passes. What is still unread then is counted, not dropped
// silently.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

// A connection or a UDP socket, as the drain sees it.
class DrainSource {
public:
    enum class Read {
        Bytes,   // a read brought bytes, whose messages were taken
        Nothing, // nothing waits in the system now
        Held,    // not read this turn (its framing may not hold more bytes now)
        Ended,   // the sender closed or the socket broke: what it sent was taken, it is closed
    };
    // One read without waiting; there is room for what it brings.
    virtual Read ReadOnce() = 0;
    // Closes the source once it is quiet (`cut` false: a frame in progress is what the sender sent,
    // as at its close) or at the deadline or a stop at once (`cut` true: the sender may be in the
    // middle of that frame, so it is marked truncated, never passed off as whole). The frame is
    // delivered when `canDeliver`. Answers whether the system still held bytes of it.
    virtual bool CloseUnfinished(bool canDeliver, bool cut) = 0;

protected:
    ~DrainSource() = default;
};

struct DrainLimits {
    std::chrono::steady_clock::time_point deadline;
    // A source is done once it has had nothing to read for this long (bytes a sender sent before the
    // stop may still be on their way, held back by the receive window).
    std::chrono::milliseconds quiet{50};
    // Between turns in which no source brought bytes.
    std::chrono::milliseconds pause{5};
};

// Drains `sources`. `waitForRoom(deadline)` makes room for one read, waiting until the deadline at
// most (false: none came); `stopNow()` ends the drain at once. Answers how many sources still held
// bytes when it ended.
size_t DrainFairly(const std::vector<DrainSource*>& sources, const DrainLimits& limits,
                   const std::function<bool(std::chrono::steady_clock::time_point)>& waitForRoom,
                   const std::function<bool()>& stopNow);
