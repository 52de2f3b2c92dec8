// The few things the host tool does differently on each side; host_platform_posix.cpp or
// host_platform_windows.cpp is built, chosen by CMake.
#pragma once

#include "host/module/syslog_message.h"

#include <cstdio>
#include <string>
#include <vector>

// The program's arguments after its name, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// The module built beside this program: RFC3164Decoder.dll or libRFC3164Decoder.so in its folder.
Utf16String DefaultModulePath();
// Opens a file named in UTF-8 for reading bytes; null with errno set on failure.
FILE* OpenInputFile(const std::string& path);
// Standard input and output carry bytes as they are, with no line-end translation.
void UseBinaryStandardStreams();
// Why the last LoadLibraryW or GetProcAddress failed, as text.
std::string LastModuleErrorText();
// The platform's text for a system error code or a status, without its inserts filled, its final
// period or line end; empty when it has none (always on Linux).
std::string PlatformMessageText(uint32_t code);

// Creates a decoder through the registry, as a host service does: the class registered under
// progId, created in process and asked for IMessageDecoder. On failure, null with a message in
// *error. EndRegisteredActivation ends what this started, after the decoder is released.
IMessageDecoder* CreateRegisteredDecoder(const Utf16String& progId, std::string* error);
void EndRegisteredActivation();
