// Sets the process's time zone (the TZ variable, read by the C library's local time on both builds)
// for one test, and puts the previous one back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TimeZoneOverride {
public:
    // A POSIX TZ text; "XYZ-14" is 14 hours east of UTC (both C libraries read this form).
    explicit TimeZoneOverride(const std::string& zone) {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        Set(zone);
    }
    ~TimeZoneOverride() {
        if (hadPrevious_) {
            Set(previous_);
        } else {
#ifdef _WIN32
            _putenv("TZ=");
            _tzset();
#else
            unsetenv("TZ");
            tzset();
#endif
        }
    }
    TimeZoneOverride(const TimeZoneOverride&) = delete;
    TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

private:
    static void Set(const std::string& zone) {
#ifdef _WIN32
        _putenv(("TZ=" + zone).c_str());
        _tzset();
#else
        setenv("TZ", zone.c_str(), 1);
        tzset();
#endif
    }

    bool hadPrevious_ = false;
    std::string previous_;
};
