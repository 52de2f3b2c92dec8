// Failures in words, with their codes, for the host tool's messages.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

// A status: the platform's text for it where it has one, our own words for the component's and COM's
// codes otherwise, and the code; for the statuses that mean the other bitness, a hint.
// "Class not registered (REGDB_E_CLASSNOTREG, 0x80040154); ..."
std::string StatusText(HRESULT status);

// A system error code (GetLastError) the same way: "... (error 193); ...".
std::string SystemErrorText(uint32_t code);

// A socket error code as the system reports it (errno on POSIX, a WSA code on Windows), in words
// with its name and number: "the address is already in use (WSAEADDRINUSE, 10048)".
std::string SocketErrorText(int code);

// A C library errno value the same way: "No such file or directory (ENOENT, 2)".
std::string ErrnoText(int code);

// Our own words for a status or a system error code, or empty; exposed for tests.
std::string OwnStatusWords(uint32_t status);
std::string OwnSystemErrorWords(uint32_t code);
std::string OwnSocketErrorWords(int code);
// What to do when a code means that the module or its registration has the other bitness, for a
// program of `programBits`; empty for every other code.
std::string BitnessHint(uint32_t status, unsigned programBits);
