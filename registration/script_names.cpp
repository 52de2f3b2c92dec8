/*
 * Compares script-language names unit by unit, folding only the ASCII letters a to z to upper
 * case.
 */
#include "registration/script_names.h"

namespace {

OLECHAR FoldAsciiLetter(OLECHAR unit) {
    return unit >= OLECHAR('a') && unit <= OLECHAR('z') ? OLECHAR(unit - OLECHAR('a') + OLECHAR('A')) : unit;
}

} // namespace

bool SameScriptName(LPCOLESTR first, LPCOLESTR second) {
    for (;; ++first, ++second) {
        if (FoldAsciiLetter(*first) != FoldAsciiLetter(*second)) {
            return false;
        }
        // Checked after the comparison, so both texts end here; a shorter text differs at its NUL.
        if (*first == 0) {
            return true;
        }
    }
}
