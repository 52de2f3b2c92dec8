/*
 * Builds messages for statuses and system error codes. The words come from the platform's message
 * text or from two fixed tables, followed by the SDK name where known and the number, plus a hint
 * for the codes that mean a bitness mismatch. StatusText unwraps statuses of the Win32 facility to
 * their system error code before asking the platform. Each table is searched in order for the
 * exact code.
 */
#include "host/error_text.h"

#include "host/host_platform.h"

#include <cstdio>

namespace {

// When name is null, only the number is shown after the words.
struct Words {
    uint32_t code;
    const char* name; // the SDK's name of a status; null for a system error code
    const char* text;
};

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

constexpr Words kSystemErrorWords[] = {
    {2u, nullptr, "The system cannot find the file specified"},
    {3u, nullptr, "The system cannot find the path specified"},
    {5u, nullptr, "Access is denied"},
    {126u, nullptr, "The specified module could not be found"},
    {127u, nullptr, "The specified procedure could not be found"},
    {193u, nullptr, "The file is not a valid module for this program"},
};

// Returns the first entry with exactly this code, or null.
template <size_t N> const Words* Find(const Words (&table)[N], uint32_t code) {
    for (const Words& words : table) {
        if (words.code == code) {
            return &words;
        }
    }
    return nullptr;
}

constexpr uint32_t kWin32Facility = 7;
constexpr uint32_t kBadExeFormat = 193;

// The system error code inside a status of the Win32 facility.
bool Win32Code(uint32_t status, uint32_t* code) {
    // The top 16 bits must be 0x8007, the failure bit with facility 7. For example, 0x800700C1
    // gives code 0xC1, which is 193.
    if ((status & 0xFFFF0000u) != (0x80000000u | kWin32Facility << 16)) {
        return false;
    }
    *code = status & 0xFFFFu;
    return true;
}

// A platform text with an unfilled insert ("Bad EXE format for %1.") reads worse than our words.
bool HasInsert(const std::string& text) {
    // Only % followed by a digit 1 to 9 counts as an insert; "%%" and "%0" do not.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            return true;
        }
    }
    return false;
}

// The platform's text, unless ours reads better or the platform has none.
std::string ChooseWords(std::string platform, const Words* own) {
    // The own words replace the platform's only when the platform has none or its text has an
    // insert. Otherwise the platform's text wins even where the table has an entry.
    if (own != nullptr && (platform.empty() || HasInsert(platform))) {
        return own->text;
    }
    return platform;
}

std::string WithHint(std::string text, uint32_t status) {
    // The bitness of this build: 64 for 8-byte pointers, else 32.
    const std::string hint = BitnessHint(status, unsigned(sizeof(void*) * 8));
    return hint.empty() ? text : text + "; " + hint;
}

} // namespace

std::string OwnStatusWords(uint32_t status) {
    const Words* words = Find(kStatusWords, status);
    return words != nullptr ? words->text : std::string();
}

std::string OwnSystemErrorWords(uint32_t code) {
    const Words* words = Find(kSystemErrorWords, code);
    return words != nullptr ? words->text : std::string();
}

std::string BitnessHint(uint32_t status, unsigned programBits) {
    // Any bitness other than 64 is given the x86 folder.
    const char* folder = programBits == 64 ? "x64" : "x86";
    uint32_t code = 0;
    // REGDB_E_CLASSNOTREG: the class has no registration in this bitness's view of the registry.
    if (status == 0x80040154u) {
        return "this " + std::to_string(programBits) + "-bit program finds no " +
               std::to_string(programBits) + "-bit registration of the class: register " + folder +
               "\\RFC3164Decoder.dll with the " + std::to_string(programBits) + "-bit regsvr32" +
               (programBits == 64 ? " (System32)" : " (SysWOW64 on 64-bit Windows)");
    }
    // Both the plain system error 193 from SystemErrorText and its status form 0x800700C1 from
    // StatusText get the hint.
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
    const std::string words =
        ChooseWords(FAILED(status) ? PlatformMessageText(Win32Code(value, &code) ? code : value) : "", own);
    char number[32];
    // Always eight uppercase hex digits, for example 0x80040154.
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(value));
    // Statuses whose table entry has no name, such as 0x8007007E, show only the number.
    std::string codeText =
        own != nullptr && own->name != nullptr ? std::string(own->name) + ", " + number : number;
    // For example, REGDB_E_CLASSNOTREG with no platform text in a 64-bit build gives "Class not
    // registered (REGDB_E_CLASSNOTREG, 0x80040154); this 64-bit program finds no 64-bit
    // registration...".
    return WithHint(words.empty() ? codeText : words + " (" + codeText + ")", value);
}

std::string SystemErrorText(uint32_t code) {
    const std::string words = ChooseWords(PlatformMessageText(code), Find(kSystemErrorWords, code));
    const std::string codeText = "error " + std::to_string(code);
    // For example, 193 gives "... (error 193); a 64-bit program loads only the x64
    // RFC3164Decoder.dll; ...".
    return WithHint(words.empty() ? codeText : words + " (" + codeText + ")", code);
}
