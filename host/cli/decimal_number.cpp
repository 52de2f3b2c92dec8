/*
 * Reads a decimal string strictly, refusing any non-digit and any value above maximum without ever
 * overflowing.
 */
#include "host/cli/decimal_number.h"

bool ParseDecimal(const std::string& text, uint64_t maximum, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned digit = unsigned(c - '0');
        // Testing digit > maximum first keeps maximum - digit from wrapping. With maximum 255,
        // "256" stops at result 25, digit 6, since 25 > (255-6)/10 = 24, while "255" passes
        // because 25 <= 25.
        if (digit > maximum || result > (maximum - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}
