/*
 * Turns COM statuses, system error codes, socket errors and errno values into one-line messages of
 * the form "words (NAME, number)". When no name is known, the code part is "error N" or a bare hex
 * number. The words come from PlatformMessageText where it gives a usable text, and otherwise from
 * the tables here, found by a linear Find. StatusText and SystemErrorText also append a hint from
 * BitnessHint for the registration and module-format failures it recognizes. The Own*Words
 * functions return only the table words, empty for unknown codes.
 */
#include "host/cli/error_text.h"

#include "host/cli/host_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A code's name (the SDK's or the C library's; null where it has none) and its words.
template <typename Code> struct NamedCode {
    // Find takes its code through this typedef, which is a non-deduced context. Code is therefore
    // deduced from the table alone, and an HRESULT or int argument converts to the table's code
    // type.
    typedef Code CodeType;
    Code code;
    const char* name;
    const char* text;
};
typedef NamedCode<uint32_t> Words; // statuses and system error codes
typedef NamedCode<int> CodeWords;  // socket errors and errno values

// The statuses a host meets with this component, in the words of their meaning.
constexpr Words kStatusWords[] = {
    {0x00000000u, "S_OK", "Success"},
    {0x00000001u, "S_FALSE", "The answer is no"},
    {0x80004001u, "E_NOTIMPL", "Not implemented"},
    {0x80004002u, "E_NOINTERFACE", "No such interface supported"},
    {0x80004003u, "E_POINTER", "Invalid pointer"},
    {0x80004005u, "E_FAIL", "Unspecified error"},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure"},
    {0x8007000Eu, "E_OUTOFMEMORY", "Not enough memory"},
    {0x80070057u, "E_INVALIDARG", "The parameter is incorrect"},
    {0x8007007Eu, nullptr, "The specified module could not be found"},
    {0x800700C1u, nullptr, "The file is not a valid module for this program"},
    {0x80010106u, "RPC_E_CHANGED_MODE", "COM was already initialised in another mode on this thread"},
    {0x80020009u, "DISP_E_EXCEPTION", "Exception occurred (the registry script is not valid)"},
    {0x8002801Du, "TYPE_E_LIBNOTREGISTERED", "Library not registered"},
    {0x80040110u, "CLASS_E_NOAGGREGATION", "Class does not support aggregation"},
    {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE", "The class object cannot supply the requested class"},
    {0x80040154u, "REGDB_E_CLASSNOTREG", "Class not registered"},
    {0x800401F0u, "CO_E_NOTINITIALIZED", "COM has not been initialised on this thread"},
    {0x800401F3u, "CO_E_CLASSSTRING", "Invalid class string (no such ProgID or class id is registered)"},
};

// The names here are null, and SystemErrorText prints these codes as "error N" in any case.
constexpr Words kSystemErrorWords[] = {
    {2u, nullptr, "The system cannot find the file specified"},
    {3u, nullptr, "The system cannot find the path specified"},
    {5u, nullptr, "Access is denied"},
    {126u, nullptr, "The specified module could not be found"},
    {127u, nullptr, "The specified procedure could not be found"},
    {193u, nullptr, "The file is not a valid module for this program"},
};

// The socket errors a listener meets when it starts or runs. Winsock has codes of its own, not errno's.
constexpr CodeWords kCodeWords[] = {
#ifdef _WIN32
    {10013, "WSAEACCES", "permission denied (the port is reserved or held exclusively by another program)"},
    {10014, "WSAEFAULT", "bad address"},
    {10022, "WSAEINVAL", "the address or option is not valid here"},
    {10024, "WSAEMFILE", "too many open sockets"},
    {10040, "WSAEMSGSIZE", "the message is larger than the buffer"},
    {10043, "WSAEPROTONOSUPPORT", "the protocol is not supported"},
    {10047, "WSAEAFNOSUPPORT", "the address family is not supported (no IPv6 on this system?)"},
    {10048, "WSAEADDRINUSE", "the address is already in use"},
    {10049, "WSAEADDRNOTAVAIL", "the address is not available (no interface of this system has it)"},
    {10050, "WSAENETDOWN", "the network is down"},
    {10051, "WSAENETUNREACH", "the network is unreachable"},
    {10053, "WSAECONNABORTED", "the connection was aborted"},
    {10054, "WSAECONNRESET", "the connection was reset by the sender"},
    {10055, "WSAENOBUFS", "no buffer space is available"},
    {10093, "WSANOTINITIALISED", "the socket library is not initialised"},
#else
    {EACCES, "EACCES", "permission denied (ports below 1024 need privileges)"},
    {EPERM, "EPERM", "operation not permitted"},
    {EFAULT, "EFAULT", "bad address"},
    {EINVAL, "EINVAL", "the address or option is not valid here"},
    {EMFILE, "EMFILE", "too many open files"},
    {ENFILE, "ENFILE", "too many open files in the system"},
    {EMSGSIZE, "EMSGSIZE", "the message is larger than the buffer"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT", "the protocol is not supported"},
    {EAFNOSUPPORT, "EAFNOSUPPORT", "the address family is not supported (no IPv6 on this system?)"},
    {EADDRINUSE, "EADDRINUSE", "the address is already in use"},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL", "the address is not available (no interface of this system has it)"},
    {ENETDOWN, "ENETDOWN", "the network is down"},
    {ENETUNREACH, "ENETUNREACH", "the network is unreachable"},
    {ECONNABORTED, "ECONNABORTED", "the connection was aborted"},
    {ECONNRESET, "ECONNRESET", "the connection was reset by the sender"},
    {ENOBUFS, "ENOBUFS", "no buffer space is available"},
    {ENOMEM, "ENOMEM", "not enough memory"},
#endif
};

// The C library's names of the errno values an output file meets.
constexpr CodeWords kErrnoNames[] = {
    {ENOENT, "ENOENT", nullptr},
    {EACCES, "EACCES", nullptr},
    {EPERM, "EPERM", nullptr},
    {ENOTDIR, "ENOTDIR", nullptr},
    {EISDIR, "EISDIR", nullptr},
    {ENOSPC, "ENOSPC", nullptr},
    {EROFS, "EROFS", nullptr},
    {EIO, "EIO", nullptr},
    {EMFILE, "EMFILE", nullptr},
    {EINVAL, "EINVAL", nullptr},
    {EFBIG, "EFBIG", nullptr},
    {EPIPE, "EPIPE", nullptr},
    {ENAMETOOLONG, "ENAMETOOLONG", nullptr},
    {EEXIST, "EEXIST", nullptr},
    {ENOMEM, "ENOMEM", nullptr},
};

// Linear search: the first matching entry wins, and nullptr means the code is not listed.
template <typename Code, size_t N>
const NamedCode<Code>* Find(const NamedCode<Code> (&table)[N], typename NamedCode<Code>::CodeType code) {
    for (const NamedCode<Code>& words : table) {
        if (words.code == code) {
            return &words;
        }
    }
    return nullptr;
}

// With words and a name, {10048, "WSAEADDRINUSE", ...} gives "the address is already in use
// (WSAEADDRINUSE, 10048)". Empty words and no name give just "error 10048".
std::string WithCode(const std::string& words, const char* name, int code) {
    const std::string codeText =
        name != nullptr ? std::string(name) + ", " + std::to_string(code) : "error " + std::to_string(code);
    return words.empty() ? codeText : words + " (" + codeText + ")";
}

constexpr uint32_t kWin32Facility = 7;
constexpr uint32_t kBadExeFormat = 193;

// The system error code inside a status of the Win32 facility.
bool Win32Code(uint32_t status, uint32_t* code) {
    // The top half must be exactly 0x8007, the failure bit plus facility 7. For 0x800700C1 this
    // yields code 0xC1 = 193, the bad-format code BitnessHint looks for.
    if ((status & 0xFFFF0000u) != (0x80000000u | kWin32Facility << 16)) {
        return false;
    }
    *code = status & 0xFFFFu;
    return true;
}

// A platform text with an unfilled insert ("Bad EXE format for %1.") reads worse than our words.
bool HasInsert(const std::string& text) {
    // Only a % followed by 1 to 9 counts, so "100%" or "%0" is not an insert.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            return true;
        }
    }
    return false;
}

// The platform's text, unless ours reads better or the platform has none.
std::string ChooseWords(std::string platform, const Words* own) {
    // A non-empty platform text without inserts is kept even when the table has words. With no
    // table entry, the platform text is returned as it is, possibly empty.
    if (own != nullptr && (platform.empty() || HasInsert(platform))) {
        return own->text;
    }
    return platform;
}

std::string WithHint(std::string text, uint32_t status) {
    // The pointer size gives this program's own bitness: 64 in a 64-bit build, 32 in a 32-bit one.
    const std::string hint = BitnessHint(status, unsigned(sizeof(void*) * 8));
    return hint.empty() ? text : text + "; " + hint;
}

} // namespace

// Table words only, without the platform text; empty for a status that is not listed.
std::string OwnStatusWords(uint32_t status) {
    const Words* words = Find(kStatusWords, status);
    return words != nullptr ? words->text : std::string();
}

std::string OwnSystemErrorWords(uint32_t code) {
    const Words* words = Find(kSystemErrorWords, code);
    return words != nullptr ? words->text : std::string();
}

std::string OwnSocketErrorWords(int code) {
    const CodeWords* words = Find(kCodeWords, code);
    return words != nullptr ? words->text : std::string();
}

// Repeats the ChooseWords rule inline, because ChooseWords takes the uint32_t table type, not
// CodeWords.
std::string SocketErrorText(int code) {
    const CodeWords* own = Find(kCodeWords, code);
#ifdef _WIN32
    // Zero and negative codes skip the platform lookup, so an unlisted one ends up as "error N".
    std::string words = code > 0 ? PlatformMessageText(uint32_t(code)) : std::string();
    if (own != nullptr && (words.empty() || HasInsert(words))) {
        words = own->text;
    }
#else
    // The C library's words for errno are terse; ours say what they mean for a listener.
    const std::string words = own != nullptr ? own->text : std::strerror(code);
#endif
    // The name comes only from the table, so an unlisted code prints as "error N" after its words.
    return WithCode(words, own != nullptr ? own->name : nullptr, code);
}

// errno 0 gets no strerror text, so it prints as "error 0". A listed code such as ENOSPC gets the
// C library's words followed by "(ENOSPC, N)".
std::string ErrnoText(int code) {
    const CodeWords* named = Find(kErrnoNames, code);
    return WithCode(code != 0 ? std::strerror(code) : "", named != nullptr ? named->name : nullptr, code);
}

// Only two cases get a hint; every other status gives an empty string. folder is "x64" for 64 and
// "x86" for any other bitness.
std::string BitnessHint(uint32_t status, unsigned programBits) {
    const char* folder = programBits == 64 ? "x64" : "x86";
    uint32_t code = 0;
    // 0x80040154 is REGDB_E_CLASSNOTREG in the status table. The hint says which regsvr32
    // registers the class for this program's bitness.
    if (status == 0x80040154u) {
        return "this " + std::to_string(programBits) + "-bit program finds no " +
               std::to_string(programBits) + "-bit registration of the class: register " + folder +
               "\\RFC3164Decoder.dll with the " + std::to_string(programBits) + "-bit regsvr32" +
               (programBits == 64 ? " (System32)" : " (SysWOW64 on 64-bit Windows)");
    }
    // Matches both a bare system error 193, as SystemErrorText passes it, and the status
    // 0x800700C1 that wraps it. For example, 32 bits gives "a 32-bit program loads only the x86
    // RFC3164Decoder.dll; ...".
    if (status == kBadExeFormat || (Win32Code(status, &code) && code == kBadExeFormat)) {
        return "a " + std::to_string(programBits) + "-bit program loads only the " + folder +
               " RFC3164Decoder.dll; is this module built for the other bitness?";
    }
    return std::string();
}

std::string StatusText(HRESULT status) {
    const uint32_t value = uint32_t(status);
    // Only failures have message texts; a success code would be read as an unrelated error number.
    uint32_t code = value;
    const Words* own = Find(kStatusWords, value);
    // Success codes get no platform text, so S_OK prints as "Success (S_OK, 0x00000000)" and an
    // unlisted success code prints as its bare number.
    const std::string words =
        ChooseWords(FAILED(status) ? PlatformMessageText(Win32Code(value, &code) ? code : value) : "", own);
    char number[32];
    // Eight uppercase hex digits with leading zeros; the 32-byte buffer has room to spare.
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(value));
    std::string codeText =
        own != nullptr && own->name != nullptr ? std::string(own->name) + ", " + number : number;
    return WithHint(words.empty() ? codeText : words + " (" + codeText + ")", value);
}

// Works like StatusText, but with a decimal "error N" and no names. Code 126 without platform text
// reads "The specified module could not be found (error 126)", and 193 also gets the bitness hint.
std::string SystemErrorText(uint32_t code) {
    const std::string words = ChooseWords(PlatformMessageText(code), Find(kSystemErrorWords, code));
    const std::string codeText = "error " + std::to_string(code);
    return WithHint(words.empty() ? codeText : words + " (" + codeText + ")", code);
}
