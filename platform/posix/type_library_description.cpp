/*
 * Parses a line-based text description of a type library into a LibraryDescription, and converts
 * GUIDs to and from their braced registry text. ReadLibraryDescription cuts the text into lines,
 * and SplitLine breaks each line into bare or quoted words. ReadRecord then picks a reader by
 * keyword; each reader checks the record's key-value pairs through Pairs and fills the library,
 * the type opened last, its view, or its last function. The only state kept between lines is the
 * haveLibrary flag and the last entries of the growing vectors, so records must come in order:
 * library first, then type, then its view, implements, function and param records. Numbers, names,
 * type chains and GUIDs are read by small helpers that refuse out-of-range input rather than clamp
 * it.
 */
#include "platform/posix/type_library_description.h"
#include "platform/utf8_encoding.h"

#include <cstring>

namespace posix_platform {

namespace {

// The quoted flag matters later: ReadRecord refuses a quoted keyword or name, and Pairs refuses
// quoted keys and quoted values except for the text key.
struct Word {
    std::string text;
    bool quoted;
};

// '\r' counts as blank, so the CR of a CR LF line ending is skipped like trailing space; '\n'
// never reaches here because lines are cut at it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits one line into words; false for an unterminated quote or a bad escape.
bool SplitLine(const char* begin, const char* end, std::vector<Word>* words) {
    words->clear();
    const char* p = begin;
    while (true) {
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p == end) {
            return true;
        }
        Word word{std::string(), false};
        // Inside quotes a backslash may only precede '"' or '\', so "a\"b" gives a"b while "a\nb"
        // fails. An empty "" gives an empty text that is still marked quoted.
        if (*p == '"') {
            word.quoted = true;
            ++p;
            while (true) {
                if (p == end) {
                    return false;
                }
                if (*p == '"') {
                    ++p;
                    break;
                }
                if (*p == '\\') {
                    ++p;
                    if (p == end || (*p != '"' && *p != '\\')) {
                        return false;
                    }
                }
                word.text.push_back(*p++);
            }
            // A closing quote must be followed by a blank or the line end, so "ab"cd is refused
            // rather than joined into one word.
            if (p < end && !IsBlank(*p)) {
                return false;
            }
        } else {
            // A bare word always holds at least one character, and a quote inside it (ab"cd) fails
            // the line.
            while (p < end && !IsBlank(*p)) {
                if (*p == '"') {
                    return false;
                }
                word.text.push_back(*p++);
            }
        }
        words->push_back(std::move(word));
    }
}

// Well-formed UTF-8 to UTF-16; false otherwise.
bool Utf8ToUtf16(const std::string& text, std::u16string* out) {
    out->clear();
    return ReadWellFormedUtf8(text.data(), text.size(), out);
}

// Accepts unsigned decimal, or hexadecimal after 0x/0X, with leading zeros allowed and no sign or
// blanks. "0x" alone is read as decimal and fails at 'x'. Example: "0x1F" with limit 0xFF gives 1,
// then 31.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return false;
        }
        result = result * base + digit;
        // The limit is checked after every digit. Every shown limit is at most 0xFFFFFFFF, so
        // result*16+15 can never overflow uint64 before this check.
        if (result > limit) {
            return false;
        }
    }
    *value = result;
    return true;
}

// Member ids are 32-bit patterns (0x60000000, 0xFFFFFFFF), written unsigned.
bool ParseMemberId(const std::string& text, MEMBERID* id) {
    uint64_t value;
    if (!ParseNumber(text, 0xFFFFFFFFu, &value)) {
        return false;
    }
    *id = MEMBERID(uint32_t(value));
    return true;
}

// Because the value is first checked against limit, the cast to T keeps it unchanged whenever
// limit fits T; for example, an offset of at most 0x7FFF stays non-negative in SHORT.
template <typename T> bool ParseSmall(const std::string& text, uint64_t limit, T* out) {
    uint64_t value;
    if (!ParseNumber(text, limit, &value)) {
        return false;
    }
    *out = T(value);
    return true;
}

struct NamedValue {
    const char* name;
    int value;
};

// The match is exact and case-sensitive, and the first matching row wins.
template <size_t N> bool ParseName(const std::string& text, const NamedValue (&table)[N], int* value) {
    for (const NamedValue& row : table) {
        if (text == row.name) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

constexpr NamedValue kTypeWords[] = {
    {"void", VT_VOID},
    {"hresult", VT_HRESULT},
    {"i1", VT_I1},
    {"i2", VT_I2},
    {"i4", VT_I4},
    {"ui1", VT_UI1},
    {"ui2", VT_UI2},
    {"ui4", VT_UI4},
    {"int", VT_INT},
    {"uint", VT_UINT},
    {"bool", VT_BOOL},
    {"bstr", VT_BSTR},
    {"variant", VT_VARIANT},
    {"unknown", VT_UNKNOWN},
    {"dispatch", VT_DISPATCH},
    {"ptr", VT_PTR},
    {"userdefined", VT_USERDEFINED},
};
// "dispatch" appears in several tables, but each table is consulted only for its own key, so the
// meanings never meet.
constexpr NamedValue kTypeKinds[] = {
    {"coclass", TKIND_COCLASS}, {"interface", TKIND_INTERFACE}, {"dispatch", TKIND_DISPATCH}};
constexpr NamedValue kSystems[] = {
    {"win16", SYS_WIN16}, {"win32", SYS_WIN32}, {"mac", SYS_MAC}, {"win64", SYS_WIN64}};
constexpr NamedValue kFunctionKinds[] = {{"virtual", FUNC_VIRTUAL},
                                         {"purevirtual", FUNC_PUREVIRTUAL},
                                         {"nonvirtual", FUNC_NONVIRTUAL},
                                         {"static", FUNC_STATIC},
                                         {"dispatch", FUNC_DISPATCH}};
constexpr NamedValue kCallingConventions[] = {{"stdcall", CC_STDCALL}, {"cdecl", CC_CDECL}};

// A chain ends with the one word that is not a pointer; only pointers and nothing else lead on.
bool ParseTypeChain(const std::string& text, std::vector<VARTYPE>* chain) {
    // "ptr.ptr.void" gives {VT_PTR, VT_PTR, VT_VOID}. "ptr" alone fails because the chain ends on
    // a pointer, "i4.ptr" fails because a non-pointer leads on, and "ptr..void" fails on the empty
    // word. The length check runs before each push, so at most kMaxTypeChain words are kept.
    chain->clear();
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string word =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int vt;
        if (!ParseName(word, kTypeWords, &vt) || chain->size() == kMaxTypeChain) {
            return false;
        }
        chain->push_back(VARTYPE(vt));
        if (dot == std::string::npos) {
            return vt != VT_PTR;
        }
        if (vt != VT_PTR) {
            return false;
        }
        start = dot + 1;
    }
}

bool ParseGuidWord(const std::string& text, GUID* id) {
    // Each byte is widened to one char16_t, so a byte outside ASCII can never match a digit or a
    // separator and the parse fails.
    std::u16string wide(text.begin(), text.end());
    return GuidFromRegistryText(wide.data(), wide.size(), id);
}

// The key-value pairs after the keyword (and name) of a record.
class Pairs {
public:
    // Holds a reference to the words, so a Pairs must not outlive that vector; first_ is the index
    // of the first key.
    Pairs(const std::vector<Word>& words, size_t first) : words_(words), first_(first) {}

    // False when the words do not pair up, a key repeats, a key is unknown or a value is quoted
    // where a bare word belongs.
    bool Check(std::initializer_list<const char*> keys, const char* textKey) const {
        // Callers must guarantee words_.size() >= first_. ReadRecord ensures two words for named
        // records, and a view record has at least its keyword.
        if ((words_.size() - first_) % 2 != 0) {
            return false;
        }
        for (size_t i = first_; i < words_.size(); i += 2) {
            if (words_[i].quoted) {
                return false;
            }
            bool known = false;
            for (const char* key : keys) {
                known = known || words_[i].text == key;
            }
            // Only the value of textKey may be quoted: doc "Some text" passes, but guid "{...}"
            // fails.
            if (!known || (words_[i + 1].quoted && (textKey == nullptr || words_[i].text != textKey))) {
                return false;
            }
            for (size_t k = first_; k < i; k += 2) {
                if (words_[k].text == words_[i].text) {
                    return false;
                }
            }
        }
        return true;
    }

    // Returns the first value for key, and Check has already refused repeats. The pointer aims
    // into the words vector. Readers call Find before Check, which is harmless because both
    // results are combined.
    const std::string* Find(const char* key) const {
        for (size_t i = first_; i + 1 < words_.size(); i += 2) {
            if (words_[i].text == key) {
                return &words_[i + 1].text;
            }
        }
        return nullptr;
    }

private:
    const std::vector<Word>& words_;
    size_t first_;
};

// Optional numbers keep their default when absent.
template <typename T> bool OptionalNumber(const Pairs& pairs, const char* key, uint64_t limit, T* out) {
    const std::string* text = pairs.Find(key);
    return text == nullptr || ParseSmall(*text, limit, out);
}

template <typename T, size_t N>
bool OptionalName(const Pairs& pairs, const char* key, const NamedValue (&table)[N], T* out) {
    const std::string* text = pairs.Find(key);
    if (text == nullptr) {
        return true;
    }
    int value;
    if (!ParseName(*text, table, &value)) {
        return false;
    }
    *out = T(value);
    return true;
}

bool OptionalText(const Pairs& pairs, const char* key, std::u16string* out, bool* present) {
    const std::string* text = pairs.Find(key);
    *present = text != nullptr;
    return text == nullptr || Utf8ToUtf16(*text, out);
}

bool RequiredGuid(const Pairs& pairs, GUID* id) {
    const std::string* text = pairs.Find("guid");
    return text != nullptr && ParseGuidWord(*text, id);
}

bool ReadLibrary(const std::vector<Word>& words, LibraryDescription* library) {
    // Pairs start at word 2, after the keyword and the name.
    Pairs pairs(words, 2);
    if (!pairs.Check({"guid", "version", "lcid", "system", "flags", "doc"}, "doc") ||
        !Utf8ToUtf16(words[1].text, &library->name) || !RequiredGuid(pairs, &library->guid)) {
        return false;
    }
    const std::string* version = pairs.Find("version");
    const std::string* lcid = pairs.Find("lcid");
    if (version == nullptr || lcid == nullptr || !ParseSmall(*lcid, 0xFFFFFFFFu, &library->lcid)) {
        return false;
    }
    // The version must be MAJOR.MINOR: "1.0" gives 1 and 0. "1" has no dot, "1." leaves an empty
    // minor, and in "1.2.3" the minor "2.3" holds a dot that ParseNumber refuses, so all three
    // fail.
    const size_t dot = version->find('.');
    if (dot == std::string::npos || !ParseSmall(version->substr(0, dot), 0xFFFF, &library->majorVersion) ||
        !ParseSmall(version->substr(dot + 1), 0xFFFF, &library->minorVersion)) {
        return false;
    }
    // Defaults go in before the optional readers, which leave the fields alone when their key is
    // absent.
    library->system = SYS_WIN32;
    library->flags = 0;
    return OptionalName(pairs, "system", kSystems, &library->system) &&
           OptionalNumber(pairs, "flags", 0xFFFF, &library->flags) &&
           OptionalText(pairs, "doc", &library->documentation, &library->hasDocumentation);
}

bool ReadView(const Pairs& pairs, TypeView* view) {
    view->flags = 0;
    view->vtableSize = 0;
    return OptionalNumber(pairs, "flags", 0xFFFF, &view->flags) &&
           OptionalNumber(pairs, "vtable", 0xFFFF, &view->vtableSize);
}

bool ReadType(const std::vector<Word>& words, TypeDescription* type) {
    Pairs pairs(words, 2);
    int kind;
    const std::string* kindText = pairs.Find("kind");
    if (!pairs.Check({"kind", "guid", "flags", "vtable", "doc"}, "doc") || kindText == nullptr ||
        !ParseName(*kindText, kTypeKinds, &kind) || !Utf8ToUtf16(words[1].text, &type->name) ||
        !RequiredGuid(pairs, &type->guid)) {
        return false;
    }
    // The main view's kind comes from the kind word, and hasInterfaceView starts false on the
    // freshly added type.
    type->view.kind = TYPEKIND(kind);
    type->hasInterfaceView = false;
    return ReadView(pairs, &type->view) &&
           OptionalText(pairs, "doc", &type->documentation, &type->hasDocumentation);
}

bool ReadInterfaceView(const std::vector<Word>& words, TypeDescription* type) {
    // A view record has no name, so its pairs start at word 1. It is accepted only once and only
    // on a dispatch type, and kind must be exactly "interface".
    Pairs pairs(words, 1);
    const std::string* kindText = pairs.Find("kind");
    if (type->view.kind != TKIND_DISPATCH || type->hasInterfaceView ||
        !pairs.Check({"kind", "flags", "vtable"}, nullptr) || kindText == nullptr ||
        *kindText != "interface") {
        return false;
    }
    type->hasInterfaceView = true;
    type->interfaceView.kind = TKIND_INTERFACE;
    return ReadView(pairs, &type->interfaceView);
}

bool ReadImplemented(const std::vector<Word>& words, TypeView* view) {
    Pairs pairs(words, 2);
    // Each view takes at most kMaxDescribedTypes implements records; flags are limited to 0xFF.
    ImplementedType implemented{std::u16string(), GUID{}, 0};
    if (view->implemented.size() == kMaxDescribedTypes || !pairs.Check({"guid", "flags"}, nullptr) ||
        !Utf8ToUtf16(words[1].text, &implemented.name) || !RequiredGuid(pairs, &implemented.guid) ||
        !OptionalNumber(pairs, "flags", 0xFF, &implemented.flags)) {
        return false;
    }
    view->implemented.push_back(std::move(implemented));
    return true;
}

bool ReadFunction(const std::vector<Word>& words, TypeView* view) {
    Pairs pairs(words, 2);
    // Defaults apply unless overridden: purevirtual, INVOKE_FUNC, stdcall, returning hresult.
    // memid is required, and ParseTypeChain clears the default return type only when a returns key
    // is given.
    FunctionDescription function{};
    function.kind = FUNC_PUREVIRTUAL;
    function.invokeKind = INVOKE_FUNC;
    function.callingConvention = CC_STDCALL;
    function.returns = {VT_HRESULT};
    const std::string* memid = pairs.Find("memid");
    const std::string* returns = pairs.Find("returns");
    if (view->functions.size() == kMaxDescribedFunctions ||
        !pairs.Check({"memid", "kind", "invoke", "callconv", "offset", "flags", "returns"}, nullptr) ||
        memid == nullptr || !ParseMemberId(*memid, &function.memid) ||
        !Utf8ToUtf16(words[1].text, &function.name) ||
        !OptionalName(pairs, "kind", kFunctionKinds, &function.kind) ||
        !OptionalName(pairs, "callconv", kCallingConventions, &function.callingConvention) ||
        !OptionalNumber(pairs, "invoke", INVOKE_PROPERTYPUTREF, &function.invokeKind) ||
        !OptionalNumber(pairs, "offset", 0x7FFF, &function.vtableOffset) ||
        !OptionalNumber(pairs, "flags", 0xFFFF, &function.flags) ||
        (returns != nullptr && !ParseTypeChain(*returns, &function.returns))) {
        return false;
    }
    view->functions.push_back(std::move(function));
    return true;
}

bool ReadParameter(const std::vector<Word>& words, TypeView* view) {
    Pairs pairs(words, 2);
    ParameterDescription parameter{std::u16string(), {}, 0};
    const std::string* type = pairs.Find("type");
    // A param record joins the last function of the view in use. After a view record that view is
    // the interface view, so a param there before any interface function fails.
    if (view->functions.empty() || view->functions.back().parameters.size() == kMaxDescribedParameters ||
        !pairs.Check({"type", "flags"}, nullptr) || type == nullptr ||
        !ParseTypeChain(*type, &parameter.type) || !Utf8ToUtf16(words[1].text, &parameter.name) ||
        !OptionalNumber(pairs, "flags", 0xFFFF, &parameter.flags)) {
        return false;
    }
    view->functions.back().parameters.push_back(std::move(parameter));
    return true;
}

bool ReadRecord(const std::vector<Word>& words, bool* haveLibrary, LibraryDescription* library) {
    const std::string& keyword = words[0].text;
    const bool named = keyword != "view";
    // Every keyword except view needs a bare, non-empty name in word 1.
    if (words[0].quoted || (named && (words.size() < 2 || words[1].quoted || words[1].text.empty()))) {
        return false;
    }
    if (keyword == "library") {
        if (*haveLibrary) {
            return false;
        }
        *haveLibrary = true;
        return ReadLibrary(words, library);
    }
    if (!*haveLibrary) {
        return false;
    }
    if (keyword == "type") {
        if (library->types.size() == kMaxDescribedTypes) {
            return false;
        }
        library->types.emplace_back();
        return ReadType(words, &library->types.back());
    }
    if (library->types.empty()) {
        return false;
    }
    TypeDescription& type = library->types.back();
    if (keyword == "view") {
        return ReadInterfaceView(words, &type);
    }
    // Once a view record is read, every later implements, function and param record of that type
    // goes to the interface view; nothing switches back.
    TypeView* view = type.hasInterfaceView ? &type.interfaceView : &type.view;
    if (keyword == "implements") {
        return ReadImplemented(words, view);
    }
    if (keyword == "function") {
        return ReadFunction(words, view);
    }
    if (keyword == "param") {
        return ReadParameter(words, view);
    }
    // Unknown keywords fail the whole description.
    return false;
}

} // namespace

bool ReadLibraryDescription(const char* text, size_t length, LibraryDescription* library, size_t* line) {
    size_t number = 0;
    if (line != nullptr) {
        *line = 0;
    }
    if (text == nullptr || length > kMaxDescriptionBytes) {
        return false;
    }
    *library = LibraryDescription{};
    bool haveLibrary = false;
    std::vector<Word> words;
    const char* end = text + length;
    for (const char* begin = text; begin < end;) {
        // The last line may lack '\n'. A trailing '\n' adds no empty line, because begin then
        // equals end and the loop stops.
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin)));
        const char* lineEnd = newline == nullptr ? end : newline;
        // The line number is published before the line is checked, so on failure *line names that
        // line.
        ++number;
        if (line != nullptr) {
            *line = number;
        }
        // A NUL byte anywhere in a line refuses the whole text.
        if (std::memchr(begin, 0, size_t(lineEnd - begin)) != nullptr || !SplitLine(begin, lineEnd, &words)) {
            return false;
        }
        // Lines whose first word is bare and starts with '#' are comments. A quoted "#x" is a
        // record instead. text[0] is only read for bare words, which are never empty.
        if (!words.empty() && !(!words[0].quoted && words[0].text[0] == '#') &&
            !ReadRecord(words, &haveLibrary, library)) {
            return false;
        }
        begin = lineEnd + (newline == nullptr ? 0 : 1);
    }
    // Reset to 0 on success, and also when no library record was found, which is a failure of the
    // text as a whole.
    if (line != nullptr) {
        *line = 0;
    }
    return haveLibrary;
}

std::u16string GuidToRegistryText(REFGUID id) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text = u"{";
    // Digits are written most significant first, shifting from (digits-1)*4 down to 0; value 0x0A
    // with 2 digits gives "0A".
    auto put = [&text](uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            text.push_back(kDigits[(value >> shift) & 0xF]);
        }
    };
    put(id.Data1, 8);
    text.push_back(u'-');
    put(id.Data2, 4);
    text.push_back(u'-');
    put(id.Data3, 4);
    text.push_back(u'-');
    // The first two Data4 bytes stand before the last hyphen and the other six after it.
    put(id.Data4[0], 2);
    put(id.Data4[1], 2);
    text.push_back(u'-');
    for (int i = 2; i < 8; ++i) {
        put(id.Data4[i], 2);
    }
    text.push_back(u'}');
    return text;
}

bool GuidFromRegistryText(const char16_t* text, size_t length, GUID* id) {
    // Positions of the 32 digits within the 38 characters.
    static constexpr unsigned char kLayout[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    // Only the 38 characters are compared; the NUL at the end of kLayout is never read. Exactly 32
    // positions are 'X', so n ends at 32.
    if (length != 38) {
        return false;
    }
    uint8_t nibbles[32];
    size_t n = 0;
    for (size_t i = 0; i < 38; ++i) {
        const char16_t c = text[i];
        if (kLayout[i] != 'X') {
            if (c != kLayout[i]) {
                return false;
            }
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            nibbles[n++] = uint8_t(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            nibbles[n++] = uint8_t(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            nibbles[n++] = uint8_t(c - u'A' + 10);
        } else {
            return false;
        }
    }
    // Each field is read big-endian from its nibbles. "{12345678-9ABC-DEF0-0102-030405060708}"
    // gives Data1 0x12345678, Data2 0x9ABC, Data3 0xDEF0, and Data4 01 through 08.
    auto take = [&nibbles](size_t first, size_t count) {
        uint32_t value = 0;
        for (size_t i = first; i < first + count; ++i) {
            value = (value << 4) | nibbles[i];
        }
        return value;
    };
    id->Data1 = take(0, 8);
    id->Data2 = uint16_t(take(8, 4));
    id->Data3 = uint16_t(take(12, 4));
    for (size_t i = 0; i < 8; ++i) {
        id->Data4[i] = uint8_t(take(16 + 2 * i, 2));
    }
    return true;
}

} // namespace posix_platform
