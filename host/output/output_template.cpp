/*
 * Turns an --output template into a fixed leading folder and a list of names built from literal
 * and placeholder pieces, then fills those names in for each record and matches existing names
 * back against them. Parse must run first: it sets folder_, components_ and used_, which Expand,
 * MatchName and Uses only read. Expand fills each piece from the record's keys, with a caller's
 * cache that holds the last minute's calendar date and the last sender's safe name. MatchName runs
 * MatchPieces, a bounded backtracking match that reads the date out of a name and refuses parts
 * that disagree on it.
 */
#include "host/output/output_template.h"

#include "host/output/output_folders.h"
#include "host/output/output_platform.h"
#include "host/output/safe_file_name.h"

#include <cstring>

namespace {

typedef OutputTemplate::Placeholder Placeholder;

// One row per placeholder: its text between the braces, its kind, and the width that Parse adds up
// to bound the length of names and paths.
struct PlaceholderName {
    const char* name;
    Placeholder kind;
    // The longest value: the width of the longest name a piece can make.
    size_t widest;
};

const PlaceholderName kPlaceholders[] = {
    {"date", Placeholder::Date, 10},
    {"year", Placeholder::Year, 4},
    {"month", Placeholder::Month, 2},
    {"day", Placeholder::Day, 2},
    {"hour", Placeholder::Hour, 2},
    {"sender", Placeholder::Sender, kSafeNameMaxLength},
    {"hostname", Placeholder::HostName, kSafeNameMaxLength},
    {"facility", Placeholder::Facility, 8},
};

// Quoted in Parse's error messages.
const char kPlaceholderList[] = "{date}, {year}, {month}, {day}, {hour}, {sender}, {hostname}, {facility}";

// Indexed by facility number, 0 to 23; FacilityName maps anything else to "none".
const char* const kFacilityNames[] = {"kern",   "user",   "mail",   "daemon", "auth",     "syslog",
                                      "lpr",    "news",   "uucp",   "cron",   "authpriv", "ftp",
                                      "ntp",    "audit",  "alert",  "clock",  "local0",   "local1",
                                      "local2", "local3", "local4", "local5", "local6",   "local7"};

// What the names of a file system may hold at most, in bytes.
constexpr size_t kLongestName = 255;
#ifdef _WIN32
// Parse refuses a template whose longest expansion, folder included, could exceed this.
constexpr size_t kLongestPath = 32000;
#else
constexpr size_t kLongestPath = 4095;
#endif

// Builds the digits lowest first, then appends them in reverse; zeros pad up to width, and a wider
// value is never cut: 7 at width 2 gives "07", 2024 at width 2 gives "2024".
void AppendDigits(unsigned value, int width, std::string* out) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < width);
    while (count > 0) {
        *out += digits[--count];
    }
}

// A negative year keeps its sign before the padded magnitude: -5 gives "-0005".
void AppendYear(int year, std::string* out) {
    if (year < 0) {
        *out += '-';
    }
    AppendDigits(unsigned(year < 0 ? -year : year), 4, out);
}

// A fixed count of digits at name[at]; the value in *value.
bool ReadDigits(const std::string& name, size_t at, size_t count, int* value) {
    // Fails when the digits would run past the end of the name, so every caller's later offsets
    // stay inside it.
    if (at + count > name.size()) {
        return false;
    }
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        *value = *value * 10 + (name[i] - '0');
    }
    return true;
}

// Captured date parts: 0 year, 1 month, 2 day; 0 when not seen yet. A part seen twice must agree.
bool Capture(int* captured, int value) {
    // A zero counts as not yet seen, so the first value is taken and any later different one
    // refuses the whole match.
    if (*captured != 0 && *captured != value) {
        return false;
    }
    *captured = value;
    return true;
}

} // namespace

const char* FacilityName(int facility) {
    // Covers -1 and every number outside the table's 24 entries with "none".
    return facility >= 0 && facility < int(sizeof kFacilityNames / sizeof kFacilityNames[0])
               ? kFacilityNames[facility]
               : "none";
}

int64_t DaysFromCivil(int year, int month, int day) {
    // Counted in 400-year eras from 0000-03-01, so that the leap day ends a year.
    const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    // Floor division, so years before 0 fall into the era before.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    // Counts months from March: March is 0 and February 11, so (153 * m + 2) / 5 gives the days
    // before month m.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 gives y 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CalendarDate CalendarDateOf(int64_t seconds, bool localTime) {
    CalendarDate date;
    CalendarFields(seconds, localTime, &date.year, &date.month, &date.day, &date.hour);
    return date;
}

char OutputTemplate::Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

bool OutputTemplate::Parse(const std::string& text, std::string* error) {
    // Every field is reset first, and on each failure components_ ends empty, so a failed Parse
    // leaves no half-built template behind.
    text_ = text;
    folder_.clear();
    components_.clear();
    used_ = 0;
    // The pieces in order, separators as literal text.
    std::vector<Piece> pieces;
    size_t firstPlaceholder = std::string::npos;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '{') {
            // A literal runs up to the next '{'; a lone '}' stays literal text.
            const size_t open = text.find('{', i);
            const size_t end = open == std::string::npos ? text.size() : open;
            // The kind of a literal piece is unused filler.
            pieces.push_back({false, Placeholder::Date, text.substr(i, end - i)});
            i = end;
            continue;
        }
        // The name is everything up to the first '}', so "{a{b}" asks for "a{b" and is refused as
        // unknown.
        const size_t close = text.find('}', i);
        if (close == std::string::npos) {
            *error = "'{' without '}' in --output '" + text + "' (placeholders: " + kPlaceholderList + ")";
            return false;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        const PlaceholderName* found = nullptr;
        for (const PlaceholderName& known : kPlaceholders) {
            if (name == known.name) {
                found = &known;
            }
        }
        if (found == nullptr) {
            *error = "unknown placeholder '{" + name + "}' in --output (use " + kPlaceholderList + ")";
            return false;
        }
        if (firstPlaceholder == std::string::npos) {
            // The position of the first '{' bounds the fixed folder.
            firstPlaceholder = i;
        }
        used_ |= 1u << unsigned(found->kind);
        pieces.push_back({true, found->kind, std::string()});
        i = close + 1;
    }
    // No placeholder: components_ stays empty, folder_ too, and IsPlain is true.
    if (firstPlaceholder == std::string::npos) {
        return true; // a plain path
    }
    // The fixed part's folder: up to the last separator before the first placeholder.
    size_t folderEnd = 0;
    // For "/var/log/remote/{sender}/{date}.jsonl" the first '{' is at 16 and the last separator
    // before it at 15, so folderEnd is 16 and folder_ is "/var/log/remote/".
    for (size_t i = 0; i < firstPlaceholder; ++i) {
        if (IsPathSeparator(text[i])) {
            folderEnd = i + 1;
        }
    }
    folder_ = text.substr(0, folderEnd);
    // The rest, split into names at the separators (only the first piece can hold the folder).
    pieces.front().text.erase(0, folderEnd);
    components_.push_back(Component());
    // Each separator inside a literal starts a new name, and a placeholder joins the current one:
    // the example's pieces {sender}, "/", {date}, ".jsonl" give the names [{sender}] and [{date},
    // ".jsonl"].
    for (const Piece& piece : pieces) {
        if (piece.placeholder) {
            components_.back().push_back(piece);
            continue;
        }
        size_t from = 0;
        // Running to i == size flushes the last literal run.
        for (size_t i = 0; i <= piece.text.size(); ++i) {
            if (i < piece.text.size() && !IsPathSeparator(piece.text[i])) {
                continue;
            }
            // Adjacent separators add no piece, which leaves an empty name for the check below.
            if (i > from) {
                components_.back().push_back({false, Placeholder::Date, piece.text.substr(from, i - from)});
            }
            if (i < piece.text.size()) {
                components_.push_back(Component());
            }
            from = i + 1;
        }
    }
    // The folder's own length plus, for each name, its widest expansion and one for a separator.
    size_t longestPath = folder_.size();
    for (const Component& component : components_) {
        size_t longest = 0;
        bool literalOnly = true;
        std::string literal;
        for (const Piece& piece : component) {
            if (piece.placeholder) {
                literalOnly = false;
                for (const PlaceholderName& known : kPlaceholders) {
                    longest += known.kind == piece.kind ? known.widest : 0;
                }
            } else {
                longest += piece.text.size();
                literal += piece.text;
            }
        }
        // Caught for "{sender}//x.log", or for a trailing separator as in "{date}/".
        if (component.empty()) {
            *error = "--output '" + text + "' has an empty name after its first placeholder" +
                     (&component == &components_.back() ? " (it must end in a file name)" : "");
            components_.clear();
            return false;
        }
        // Only a name of literal text alone can equal "." or "..", so only those are checked.
        if (literalOnly && (literal == "." || literal == "..")) {
            *error = "--output '" + text + "' names '" + literal +
                     "' after its first placeholder: the folders a record can name must lie under '" +
                     (folder_.empty() ? std::string(".") : folder_) + "'";
            components_.clear();
            return false;
        }
#ifdef _WIN32
        if (literal.find(':') != std::string::npos) {
            *error = "--output '" + text + "' has a ':' after its first placeholder (a drive or a stream)";
            components_.clear();
            return false;
        }
#endif
        // "{date}.jsonl" can reach 10 + 6 = 16 characters; each {sender} or {hostname} adds
        // kSafeNameMaxLength.
        if (longest > kLongestName) {
            *error = "--output '" + text +
                     "' can make a name longer than 255 characters (each {sender} or "
                     "{hostname} takes up to 64)";
            components_.clear();
            return false;
        }
        longestPath += longest + 1;
    }
    if (longestPath > kLongestPath) {
        *error = "--output '" + text + "' can make a path longer than " + std::to_string(kLongestPath) +
                 " characters";
        components_.clear();
        return false;
    }
    return true;
}

bool OutputTemplate::Uses(Placeholder placeholder) const {
    // One bit per Placeholder, set by Parse.
    return (used_ & (1u << unsigned(placeholder))) != 0;
}

bool OutputTemplate::NamesDays() const {
    return Uses(Placeholder::Date) ||
           (Uses(Placeholder::Year) && Uses(Placeholder::Month) && Uses(Placeholder::Day));
}

void OutputTemplate::Expand(const RecordFileKeys& keys, bool localTime, TemplateExpansionCache* cache,
                            std::string* path) const {
    // The date is worked out again only when the minute changes, so the records of one minute
    // share one CalendarDate.
    const int64_t minute = MinuteOf(keys.receivedMicroseconds);
    if (minute != cache->minute) {
        cache->minute = minute;
        // The first second of the minute; all of it has the same date and hour.
        cache->date = CalendarDateOf(minute * 60, localTime);
    }
    const CalendarDate& date = cache->date;
    // The sender's safe name is built again only when the record's from differs from the copy kept
    // in the cache.
    if (!cache->senderKnown || keys.from != cache->from) {
        cache->senderKnown = true;
        cache->from.assign(keys.from.data(), keys.from.size());
        cache->sender.clear();
        const std::string_view address = SenderAddressOf(keys.from);
        AppendSafeAddressName(address.data(), address.size(), &cache->sender);
    }
    // Every path starts with folder_; a separator goes before every name but the first.
    path->assign(folder_);
    for (const Component& component : components_) {
        if (&component != &components_.front()) {
            *path += Separator();
        }
        for (const Piece& piece : component) {
            if (!piece.placeholder) {
                *path += piece.text;
                continue;
            }
            switch (piece.kind) {
            case Placeholder::Date:
                AppendYear(date.year, path);
                *path += '-';
                AppendDigits(unsigned(date.month), 2, path);
                *path += '-';
                AppendDigits(unsigned(date.day), 2, path);
                break;
            case Placeholder::Year:
                AppendYear(date.year, path);
                break;
            case Placeholder::Month:
                AppendDigits(unsigned(date.month), 2, path);
                break;
            case Placeholder::Day:
                AppendDigits(unsigned(date.day), 2, path);
                break;
            case Placeholder::Hour:
                AppendDigits(unsigned(date.hour), 2, path);
                break;
            case Placeholder::Sender:
                *path += cache->sender;
                break;
            case Placeholder::HostName:
                // The host name as UTF-16 comes first, then as UTF-8; with neither, the sender's
                // safe name stands in.
                if (keys.hostName != nullptr && keys.hostNameSize != 0) {
                    AppendSafeFileName(keys.hostName, keys.hostNameSize, path);
                } else if (keys.hostNameUtf8 != nullptr && keys.hostNameUtf8Size != 0) {
                    AppendSafeFileName(keys.hostNameUtf8, keys.hostNameUtf8Size, path);
                } else {
                    *path += cache->sender;
                }
                break;
            case Placeholder::Facility:
                *path += FacilityName(keys.facility);
                break;
            }
        }
    }
}

bool OutputTemplate::MatchName(size_t index, const std::string& name, int* year, int* month, int* day) const {
    if (index >= components_.size()) {
        return false;
    }
    // Seeded with the caller's values, so a file name must agree with the date read from the
    // folders above it.
    int captured[3] = {*year, *month, *day};
    // A bound on the tries: a name that takes more is left alone, as one the template did not make.
    size_t budget = 100000;
    if (!MatchPieces(components_[index], 0, name, 0, captured, &budget)) {
        return false;
    }
    *year = captured[0];
    *month = captured[1];
    *day = captured[2];
    return true;
}

bool OutputTemplate::MatchPieces(const Component& component, size_t piece, const std::string& name, size_t at,
                                 int captured[3], size_t* budget) const {
    if (*budget == 0) {
        return false;
    }
    --*budget;
    // All pieces used: a match only when the whole name is used as well.
    if (piece == component.size()) {
        return at == name.size();
    }
    const Piece& current = component[piece];
    if (!current.placeholder) {
        return name.compare(at, current.text.size(), current.text) == 0 &&
               MatchPieces(component, piece + 1, name, at + current.text.size(), captured, budget);
    }
    // Restored when a later piece fails, so that what one try captured does not carry into the
    // next.
    int saved[3] = {captured[0], captured[1], captured[2]};
    const auto next = [&](size_t length) {
        if (MatchPieces(component, piece + 1, name, at + length, captured, budget)) {
            return true;
        }
        std::memcpy(captured, saved, sizeof saved);
        return false;
    };
    int value = 0, month = 0, day = 0;
    switch (current.kind) {
    case Placeholder::Date:
        // Matches "2024-03-05" exactly and captures year, month and day, each of which must agree
        // with what was already seen.
        return ReadDigits(name, at, 4, &value) && name.compare(at + 4, 1, "-") == 0 &&
               ReadDigits(name, at + 5, 2, &month) && name.compare(at + 7, 1, "-") == 0 &&
               ReadDigits(name, at + 8, 2, &day) && Capture(&captured[0], value) &&
               Capture(&captured[1], month) && Capture(&captured[2], day) && next(10);
    case Placeholder::Year:
        return ReadDigits(name, at, 4, &value) && Capture(&captured[0], value) && next(4);
    case Placeholder::Month:
        return ReadDigits(name, at, 2, &value) && Capture(&captured[1], value) && next(2);
    case Placeholder::Day:
        return ReadDigits(name, at, 2, &value) && Capture(&captured[2], value) && next(2);
    case Placeholder::Hour:
        // The hour must lie in 0 to 23 but is not captured.
        return ReadDigits(name, at, 2, &value) && value < 24 && next(2);
    case Placeholder::Facility:
        // Every facility name is tried from "none" on, because one can begin another: for
        // "authpriv.log" against "{facility}.log", "auth" matches first, the rest fails on
        // "priv.log", and "authpriv" then succeeds.
        for (int facility = -1; facility < 24; ++facility) {
            const char* word = FacilityName(facility);
            if (name.compare(at, std::strlen(word), word) == 0 && next(std::strlen(word))) {
                return true;
            }
        }
        return false;
    case Placeholder::Sender:
    case Placeholder::HostName:
        // Every length is tried, shortest first, while the piece stays one safe name; with two
        // such pieces in a name this is the search that the budget bounds.
        for (size_t length = 1; length <= kSafeNameMaxLength && at + length <= name.size(); ++length) {
            if (IsSafeFileName(name.substr(at, length)) && next(length)) {
                return true;
            }
        }
        return false;
    }
    return false;
}
