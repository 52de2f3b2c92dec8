// Strict decimal numbers for the command line: digits only, no sign, no blanks.
#pragma once

#include <cstdint>
#include <string>

// True with the value in *value when `text` is 1 or more ASCII digits whose value is at most `maximum`.
bool ParseDecimal(const std::string& text, uint64_t maximum, uint64_t* value);
