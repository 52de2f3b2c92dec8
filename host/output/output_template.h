// The --output template: a path whose placeholders are filled per record, such as
// "/var/log/remote/{sender}/{date}.jsonl".
//   {date} YYYY-MM-DD, {year} YYYY, {month} MM, {day} DD, {hour} HH of the record's arrival (UTC, or
//   the machine's local time); {sender} the sender's address; {hostname} the record's host name, or
//   the sender's address when it has none; {facility} the facility's name (kern ... local7, or none).
// Every value becomes one safe file name (safe_file_name.h), so a record can only name a path under
// the folder that the template's fixed part names (Folder()): the part after it is split into names
// at the template's own separators, no value holds a separator, and no name of that part can be "."
// or ".." (Parse refuses such a name in the template, and a value is never empty, "." or "..").
#pragma once

#include "host/module/syslog_message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a record's file name is made of.
struct RecordFileKeys {
    int64_t receivedMicroseconds = 0; // UTC, since 1970-01-01
    std::string_view from;            // "udp 127.0.0.1:41541", "tcp [::1]:5000"
    // The record's host name as the decoder wrote it (UTF-16), or as UTF-8 text; null: none.
    const OLECHAR* hostName = nullptr;
    size_t hostNameSize = 0;
    const char* hostNameUtf8 = nullptr;
    size_t hostNameUtf8Size = 0;
    int facility = -1; // -1: no PRI
};

// The calendar fields of a moment, in UTC or in the machine's local time.
struct CalendarDate {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
};

// The date and hour of a moment; false when the system cannot say (then the fields are UTC's or 1970's).
CalendarDate CalendarDateOf(int64_t seconds, bool localTime);

// The minute of a moment in microseconds since 1970 (rounded down, before 1970 too): a minute holds
// one date and hour in every time zone of our time.
inline int64_t MinuteOf(int64_t microseconds) {
    return microseconds >= 0 ? microseconds / 60000000 : -((-microseconds - 1) / 60000000) - 1;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int year, int month, int day);

// What a thread keeps between expansions, so that the many records of one minute and one sender do
// not work the date and the sender's name out again.
struct TemplateExpansionCache {
    int64_t minute = INT64_MIN;
    CalendarDate date;
    bool senderKnown = false;
    std::string from;
    std::string sender; // the safe name of `from`'s address
};

class OutputTemplate {
public:
    enum class Placeholder { Date, Year, Month, Day, Hour, Sender, HostName, Facility };

    // Reads --output. Text without placeholders is a plain path (IsPlain). False with a message in
    // *error for an unknown placeholder, a '{' without '}', "." or ".." or an empty name after the
    // first placeholder, a name that could grow longer than 255 characters, and (on Windows) a ':'
    // after the first placeholder.
    bool Parse(const std::string& text, std::string* error);

    bool IsPlain() const { return components_.empty(); }
    bool Uses(Placeholder placeholder) const;
    // True when every file name carries its day: {date}, or {year}, {month} and {day}.
    bool NamesDays() const;
    // The folder named by the fixed part, with its last separator ("/var/log/remote/"), or empty for
    // the current folder; every path that Expand makes starts with it.
    const std::string& Folder() const { return folder_; }
    const std::string& Text() const { return text_; }
    // The names after Folder(): the last one names files, the others folders.
    size_t NameCount() const { return components_.size(); }

    // The path of a record's file: Folder() followed by the names, joined by the system's separator.
    void Expand(const RecordFileKeys& keys, bool localTime, TemplateExpansionCache* cache,
                std::string* path) const;

    // The day a name found at position `index` (below Folder()) was made for, when the template could
    // have made it there: true, with *year, *month and *day set from the name when it holds them (and
    // left alone when not; a name that disagrees with them is refused). False for a name the template
    // could not have made.
    bool MatchName(size_t index, const std::string& name, int* year, int* month, int* day) const;

    // The separator the paths are joined with.
    static char Separator();

private:
    struct Piece {
        bool placeholder;
        Placeholder kind;
        std::string text; // the literal text
    };
    typedef std::vector<Piece> Component;

    bool MatchPieces(const Component& component, size_t piece, const std::string& name, size_t at,
                     int captured[3], size_t* budget) const;

    std::string text_;
    std::string folder_;
    std::vector<Component> components_;
    unsigned used_ = 0; // a bit per Placeholder
};

// The facility's name in file names and in the template's {facility}: kern, user, mail, daemon, auth,
// syslog, lpr, news, uucp, cron, authpriv, ftp, ntp, audit, alert, clock, local0 ... local7; "none"
// for -1.
const char* FacilityName(int facility);
