#include "host/records/rfc5424_message.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kNone = Rfc5424Message::kNone;

// The longest each header field may be; the timestamp's is that of its longest form,
// "2003-10-11T22:14:15.003000+05:00".
constexpr size_t kTimestampLongest = 32;
constexpr size_t kHostNameLongest = 255;
constexpr size_t kAppNameLongest = 48;
constexpr size_t kProcIdLongest = 128;
constexpr size_t kMsgIdLongest = 32;
constexpr size_t kSdNameLongest = 32;

// A run of names compared pairwise up to this count; beyond it they are sorted, so that a message of
// thousands of names costs n log n, not n squared.
constexpr size_t kPairwiseNames = 16;

// What each byte may be: printable US-ASCII (33 to 126), and of those the ones an SD-NAME takes (all
// but = ] and "). One look-up a byte, where the header and the names are read.
constexpr unsigned char kPrintable = 1;
constexpr unsigned char kSdName = 2;

struct CharacterClasses {
    unsigned char of[256];
};

constexpr CharacterClasses MakeCharacterClasses() {
    CharacterClasses classes{};
    for (int c = 33; c <= 126; ++c) {
        classes.of[c] = kPrintable;
        if (c != '=' && c != ']' && c != '"') {
            classes.of[c] |= kSdName;
        }
    }
    return classes;
}

constexpr CharacterClasses kClasses = MakeCharacterClasses();

bool Is(unsigned char characterClass, char c) {
    return (kClasses.of[static_cast<unsigned char>(c)] & characterClass) != 0;
}

// `count` digits at text[at] as a number; false when one is not a digit.
bool Number(std::string_view text, size_t at, size_t count, unsigned* value) {
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        *value = *value * 10 + unsigned(text[i] - '0');
    }
    return true;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY-MM-DDTHH:MM:SS, a fraction of 1 to 6 digits, then Z or +HH:MM / -HH:MM; every number in its
// range, the day in its month. A second of 60 is refused: RFC 5424 allows no leap second.
bool ValidTimestamp(std::string_view t) {
    unsigned year, month, day, hour, minute, second;
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        !Number(t, 0, 4, &year) || !Number(t, 5, 2, &month) || !Number(t, 8, 2, &day) ||
        !Number(t, 11, 2, &hour) || !Number(t, 14, 2, &minute) || !Number(t, 17, 2, &second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    size_t at = 19;
    if (t[at] == '.') {
        size_t digits = 0;
        while (at + 1 + digits < t.size() && t[at + 1 + digits] >= '0' && t[at + 1 + digits] <= '9') {
            ++digits;
        }
        if (digits < 1 || digits > 6) {
            return false;
        }
        at += 1 + digits;
    }
    if (at + 1 == t.size() && t[at] == 'Z') {
        return true;
    }
    unsigned offsetHour, offsetMinute;
    return at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':' &&
           Number(t, at + 1, 2, &offsetHour) && Number(t, at + 4, 2, &offsetMinute) && offsetHour <= 23 &&
           offsetMinute <= 59;
}

// For `count` names, nameAt(i): next[i] is the next index with the same name, kNone after the last.
template <typename NameAt>
void LinkEqualNames(size_t count, NameAt nameAt, size_t* next, std::vector<size_t>* order) {
    std::fill(next, next + count, kNone);
    if (count <= kPairwiseNames) {
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                if (nameAt(j) == nameAt(i)) {
                    next[i] = j;
                    break;
                }
            }
        }
        return;
    }
    order->resize(count);
    for (size_t i = 0; i < count; ++i) {
        (*order)[i] = i;
    }
    std::sort(order->begin(), order->end(), [&nameAt](size_t a, size_t b) {
        const int compared = nameAt(a).compare(nameAt(b));
        return compared < 0 || (compared == 0 && a < b);
    });
    for (size_t k = 0; k + 1 < count; ++k) {
        if (nameAt((*order)[k]) == nameAt((*order)[k + 1])) {
            next[(*order)[k]] = (*order)[k + 1];
        }
    }
}

enum class Step {
    Ok,
    Ended, // the text ended before the part was complete
    Broken,
};

class Reader {
public:
    Reader(std::string_view text, Rfc5424Message* message) : text_(text), message_(message) {}

    bool Read(bool truncated) {
        // After "1 ": TIMESTAMP SP HOSTNAME SP APP-NAME SP PROCID SP MSGID SP STRUCTURED-DATA [SP MSG].
        at_ = 2;
        std::string_view* const fields[] = {&message_->timestamp, &message_->hostName, &message_->appName,
                                            &message_->procId, &message_->msgId};
        const size_t longest[] = {kTimestampLongest, kHostNameLongest, kAppNameLongest, kProcIdLongest,
                                  kMsgIdLongest};
        for (size_t i = 0; i < 5; ++i) {
            const size_t start = at_;
            const Step step = HeaderField(longest[i], i == 0, fields[i]);
            if (step != Step::Ok) {
                return step == Step::Ended && truncated && Cut(start);
            }
        }
        const size_t sdStart = at_;
        const Step step = StructuredData();
        if (step != Step::Ok) {
            return step == Step::Ended && truncated && Cut(sdStart);
        }
        if (at_ == text_.size()) {
            // The space after the structured data did not come: in a cut message more may have followed.
            return !truncated || Cut(sdStart);
        }
        if (text_[at_] != ' ') {
            return false;
        }
        std::string_view msg = text_.substr(at_ + 1);
        static const char kBom[] = "\xEF\xBB\xBF";
        if (msg.compare(0, 3, kBom) == 0) {
            msg.remove_prefix(3);
        } else if (truncated && msg.size() < 3 && std::memcmp(msg.data(), kBom, msg.size()) == 0) {
            msg.remove_prefix(msg.size()); // a BOM cut short
        }
        message_->hasMessage = true;
        message_->message = msg;
        return true;
    }

private:
    // A header field and the space after it: 1 to `longest` printable characters; "-" leaves *field
    // empty. A text that ends inside the field is Ended while what came can still start one.
    Step HeaderField(size_t longest, bool timestamp, std::string_view* field) {
        const size_t start = at_;
        const size_t stop = std::min(text_.size(), start + longest + 1);
        size_t end = start;
        while (end < stop && Is(kPrintable, text_[end])) {
            ++end;
        }
        if (end - start > longest) {
            return Step::Broken;
        }
        if (end == text_.size()) {
            return Step::Ended;
        }
        if (text_[end] != ' ' || end == start) {
            return Step::Broken;
        }
        const std::string_view token = text_.substr(start, end - start);
        if (token != "-") {
            if (timestamp && !ValidTimestamp(token)) {
                return Step::Broken;
            }
            *field = token;
        }
        at_ = end + 1;
        return Step::Ok;
    }

    Step StructuredData() {
        if (at_ == text_.size()) {
            return Step::Ended;
        }
        if (text_[at_] == '-') {
            ++at_;
            return Step::Ok;
        }
        const size_t start = at_;
        Step step = Step::Ok;
        while (step == Step::Ok && at_ < text_.size() && text_[at_] == '[') {
            step = Element();
        }
        if (at_ == start) {
            return Step::Broken;
        }
        // One SD-ID at most once in a message; in a cut one, among the SD-IDs that came whole.
        std::vector<SdElement>& elements = message_->elements;
        std::vector<size_t>& next = message_->scratchLinks;
        next.resize(elements.size());
        LinkEqualNames(
            elements.size(), [&elements](size_t i) { return elements[i].id; }, next.data(),
            &message_->scratchOrder);
        for (const size_t link : next) {
            if (link != kNone) {
                return Step::Broken;
            }
        }
        if (step != Step::Ok) {
            return step;
        }
        for (const SdElement& element : elements) {
            LinkParameters(element);
        }
        message_->structuredData = text_.substr(start, at_ - start);
        return Step::Ok;
    }

    // "[" SD-ID *(SP PARAM-NAME "=" DQUOTE PARAM-VALUE DQUOTE) "]"
    Step Element() {
        ++at_;
        std::string_view id;
        Step step = SdName(&id);
        if (step != Step::Ok) {
            return step;
        }
        // In the list from here on, so that a cut element's SD-ID is compared too.
        message_->elements.push_back({id, message_->params.size(), 0});
        for (;;) {
            if (at_ == text_.size()) {
                return Step::Ended;
            }
            if (text_[at_] == ']') {
                ++at_;
                return Step::Ok;
            }
            if (text_[at_] != ' ') {
                return Step::Broken;
            }
            ++at_;
            std::string_view name;
            step = SdName(&name);
            if (step != Step::Ok) {
                return step;
            }
            if (text_[at_] != '=') {
                return Step::Broken;
            }
            if (++at_ == text_.size()) {
                return Step::Ended;
            }
            if (text_[at_] != '"') {
                return Step::Broken;
            }
            const size_t valueStart = ++at_;
            // A backslash takes the byte after it along, so an escaped quote does not end the value.
            bool backslash = false;
            while (at_ < text_.size() && text_[at_] != '"') {
                if (text_[at_] == '\\') {
                    backslash = true;
                    ++at_;
                }
                ++at_;
            }
            if (at_ >= text_.size()) {
                return Step::Ended;
            }
            message_->params.push_back(
                {name, text_.substr(valueStart, at_ - valueStart), kNone, true, backslash});
            ++message_->elements.back().paramCount;
            ++at_;
        }
    }

    // 1 to 32 printable characters but = ] and ", ended by a character that is not one of them (the
    // caller checks which).
    Step SdName(std::string_view* name) {
        const size_t start = at_;
        const size_t stop = std::min(text_.size(), start + kSdNameLongest + 1);
        while (at_ < stop && Is(kSdName, text_[at_])) {
            ++at_;
        }
        if (at_ - start > kSdNameLongest) {
            return Step::Broken;
        }
        if (at_ == text_.size()) {
            return Step::Ended;
        }
        if (at_ == start) {
            return Step::Broken;
        }
        *name = text_.substr(start, at_ - start);
        return Step::Ok;
    }

    // Within one element, each parameter to the next of its name, and the first of each name marked.
    void LinkParameters(const SdElement& element) {
        SdParam* params = message_->params.data() + element.firstParam;
        std::vector<size_t>& next = message_->scratchLinks;
        next.resize(element.paramCount);
        LinkEqualNames(
            element.paramCount, [params](size_t i) { return params[i].name; }, next.data(),
            &message_->scratchOrder);
        for (size_t i = 0; i < element.paramCount; ++i) {
            if (next[i] != kNone) {
                params[i].nextSameName = element.firstParam + next[i];
                params[next[i]].first = false;
            }
        }
    }

    // The text ended at `start`, in the field that begins there: the fields before it stand (those
    // after it were never set), and the rest of the text is the message.
    bool Cut(size_t start) {
        message_->structuredData = {};
        message_->elements.clear();
        message_->params.clear();
        message_->hasMessage = true;
        message_->message = text_.substr(start);
        return true;
    }

    std::string_view text_;
    Rfc5424Message* message_;
    size_t at_ = 0;
};

} // namespace

bool ReadRfc5424(std::string_view text, bool truncated, Rfc5424Message* message) {
    // Most messages of other formats are told at once, before anything is cleared.
    if (text.size() < 2 || text[0] != '1' || text[1] != ' ') {
        return false;
    }
    message->timestamp = message->hostName = message->appName = message->procId = message->msgId = {};
    message->structuredData = {};
    message->elements.clear();
    message->params.clear();
    message->hasMessage = false;
    message->message = {};
    return Reader(text, message).Read(truncated);
}

namespace {

template <typename Item> void ReleaseBeyond(std::vector<Item>* items, size_t keep) {
    if (items->capacity() * sizeof(Item) > keep) {
        std::vector<Item>().swap(*items);
    }
}

} // namespace

void Rfc5424Message::ReleaseStorageBeyond(size_t keep) {
    ReleaseBeyond(&elements, keep);
    ReleaseBeyond(&params, keep);
    ReleaseBeyond(&scratchLinks, keep);
    ReleaseBeyond(&scratchOrder, keep);
}
