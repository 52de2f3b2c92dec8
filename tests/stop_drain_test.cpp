// The stop's drain with sources of the test's own: how each one ends, and what it is told about the
// frame it may be in the middle of.
#include "host/network/stop_drain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

// A source that answers a fixed read, and remembers how it was closed.
class FakeSource : public DrainSource {
public:
    FakeSource(Read read, bool holdsBytes) : read_(read), holdsBytes_(holdsBytes) {}
    Read ReadOnce() override {
        ++reads;
        return read_;
    }
    bool CloseUnfinished(bool canDeliver, bool cut) override {
        closes.push_back(std::string(canDeliver ? "deliver" : "drop") + (cut ? " cut" : " whole"));
        return holdsBytes_;
    }

    int reads = 0;
    std::vector<std::string> closes;

private:
    const Read read_;
    const bool holdsBytes_;
};

struct DrainCase {
    const char* name;
    bool roomAtTheEnd;
    std::vector<std::string> floodCloses;
};

// A sender that never pauses cannot be quiet: when the stop ends the drain (at once here, as the
// deadline does), its frame in progress is marked cut, and delivered only when there is room. A
// quiet source is closed whole as soon as it has been quiet; one that ended is not closed again.
TEST(StopDrain, HowEachSourceIsClosed) {
    const DrainCase cases[] = {
        {"room at the end", true, {"deliver cut"}},
        {"no room at the end", false, {"drop cut"}},
    };
    for (const DrainCase& c : cases) {
        FakeSource flood(DrainSource::Read::Bytes, true);
        FakeSource quiet(DrainSource::Read::Nothing, false);
        FakeSource ended(DrainSource::Read::Ended, false);
        bool ending = false;
        DrainLimits limits;
        limits.deadline = Clock::now() + std::chrono::minutes(5);
        limits.quiet = std::chrono::milliseconds(20);
        const size_t notRead = DrainFairly(
            {&flood, &quiet, &ended}, limits, [&](Clock::time_point) { return !ending || c.roomAtTheEnd; },
            [&] {
                // The stop at once comes once the quiet source is done.
                ending = !quiet.closes.empty();
                return ending;
            });
        EXPECT_EQ(quiet.closes, std::vector<std::string>{"deliver whole"}) << c.name;
        EXPECT_EQ(flood.closes, c.floodCloses) << c.name;
        EXPECT_TRUE(ended.closes.empty()) << c.name;
        EXPECT_EQ(ended.reads, 1) << c.name;
        // Only the flood still held bytes.
        EXPECT_EQ(notRead, 1u) << c.name;
        // Turns were fair: the flood was read no more often than the quiet source.
        EXPECT_LE(flood.reads, quiet.reads + 1) << c.name;
    }
}

// The deadline ends a drain that a flood would otherwise keep going for ever.
TEST(StopDrain, DeadlineEndsTheDrain) {
    FakeSource flood(DrainSource::Read::Bytes, false);
    DrainLimits limits;
    limits.deadline = Clock::now() + std::chrono::milliseconds(100);
    EXPECT_EQ(DrainFairly(
                  {&flood}, limits, [](Clock::time_point) { return true; }, [] { return false; }),
              0u);
    EXPECT_GE(Clock::now(), limits.deadline);
    EXPECT_EQ(flood.closes, std::vector<std::string>{"deliver cut"});
}

} // namespace
