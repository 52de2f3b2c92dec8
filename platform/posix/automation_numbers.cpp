/*
 * Parses text as an unsigned 32-bit number in the forms a registry script writes. It skips leading
 * blanks, then reads either a base prefix or a sign, gathers digits in a 64-bit value, and
 * requires that only blanks follow. Parse errors and overflow each give their own HRESULT.
 */
#include "platform/posix/automation_numbers.h"

namespace {

bool IsBlank(OLECHAR c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The value of c as a digit of base, or -1.
int DigitValue(OLECHAR c, unsigned base) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
    }
    return digit >= 0 && unsigned(digit) < base ? digit : -1;
}

} // namespace

HRESULT VarUI4FromStr(const OLECHAR* text, LCID, ULONG, ULONG* value) {
    if (text == nullptr || value == nullptr) {
        return E_INVALIDARG;
    }
    while (IsBlank(*text)) {
        ++text;
    }
    unsigned base = 10;
    bool negative = false;
    // The prefix is tested before the sign, so text such as "-&H10" takes the sign first and then
    // fails on '&' as a type mismatch.
    if (text[0] == u'&' && (text[1] == u'H' || text[1] == u'h')) {
        base = 16;
        text += 2;
    } else if (text[0] == u'&' && (text[1] == u'O' || text[1] == u'o')) {
        base = 8;
        text += 2;
    } else if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    if (DigitValue(*text, base) < 0) {
        return DISP_E_TYPEMISMATCH;
    }
    uint64_t number = 0;
    bool overflow = false;
    for (int digit = DigitValue(*text, base); digit >= 0; digit = DigitValue(*++text, base)) {
        number = number * base + unsigned(digit);
        // For example, "4294967296" passes the limit on its last digit, so number is pinned at
        // 2^32 and further digits, even in base 16, cannot wrap the 64-bit sum.
        if (number > 0xFFFFFFFFu) {
            overflow = true;
            number = 0xFFFFFFFFu + uint64_t(1); // stays above the limit without growing
        }
    }
    while (IsBlank(*text)) {
        ++text;
    }
    if (*text != 0) {
        return DISP_E_TYPEMISMATCH;
    }
    // "-0" succeeds with 0, while "-5" gives DISP_E_OVERFLOW rather than a mismatch.
    if (overflow || (negative && number != 0)) {
        return DISP_E_OVERFLOW;
    }
    *value = ULONG(number);
    return S_OK;
}
