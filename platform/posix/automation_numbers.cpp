#include "platform/posix/automation_numbers.h"

namespace {

bool IsBlank(OLECHAR c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

HRESULT VarUI4FromStr(const OLECHAR* text, LCID, ULONG, ULONG* value) {
    if (text == nullptr || value == nullptr) {
        return E_INVALIDARG;
    }
    while (IsBlank(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    if (*text < u'0' || *text > u'9') {
        return DISP_E_TYPEMISMATCH;
    }
    uint64_t number = 0;
    bool overflow = false;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        number = number * 10 + uint64_t(*text - u'0');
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
    if (overflow || (negative && number != 0)) {
        return DISP_E_OVERFLOW;
    }
    *value = ULONG(number);
    return S_OK;
}
