#include "host/network/stop_drain.h"

#include <thread>

size_t DrainFairly(const std::vector<DrainSource*>& sources, const DrainLimits& limits,
                   const std::function<bool(std::chrono::steady_clock::time_point)>& waitForRoom,
                   const std::function<bool()>& stopNow) {
    typedef std::chrono::steady_clock Clock;
    struct Open {
        DrainSource* source;
        Clock::time_point quietSince;
    };
    std::vector<Open> open;
    const Clock::time_point start = Clock::now();
    for (DrainSource* source : sources) {
        open.push_back({source, start});
    }
    bool haveRoom = true;
    while (!open.empty() && haveRoom && !stopNow()) {
        bool brought = false;
        for (size_t i = 0; i < open.size();) {
            if (Clock::now() >= limits.deadline || stopNow() || !waitForRoom(limits.deadline)) {
                haveRoom = false;
                break;
            }
            const DrainSource::Read read = open[i].source->ReadOnce();
            const Clock::time_point now = Clock::now();
            bool done = read == DrainSource::Read::Ended;
            if (read == DrainSource::Read::Bytes) {
                brought = true;
                open[i].quietSince = now;
            } else if (read == DrainSource::Read::Nothing && now - open[i].quietSince >= limits.quiet) {
                // Quiet long enough: nothing it sent can be on its way still. Closed with its
                // last frame, which has room.
                open[i].source->CloseUnfinished(true, false);
                done = true;
            } else if (read != DrainSource::Read::Nothing) {
                open[i].quietSince = now;
            }
            if (done) {
                open.erase(open.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        if (!brought && !open.empty() && haveRoom) {
            std::this_thread::sleep_for(limits.pause);
        }
    }
    size_t notRead = 0;
    for (const Open& left : open) {
        // Room is asked for each: the frames delivered before may have used it up, and a stop at once
        // may have come while there was none.
        if (left.source->CloseUnfinished(waitForRoom(Clock::now()), true)) {
            ++notRead;
        }
    }
    return notRead;
}
