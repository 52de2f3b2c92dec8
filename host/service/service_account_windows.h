// The accounts a service runs as, by their security identifiers (SIDs).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A SID held in bytes of its own.
using SidBytes = std::vector<BYTE>;

// The SID of an account named as ServiceAccountName gives it: LocalSystem, LocalService and
// NetworkService by their well-known SIDs (their names differ with the system's language), any other
// looked up (a virtual account NT SERVICE\NAME once its service exists). False with why in *error.
bool AccountSid(const std::wstring& account, SidBytes* sid, std::string* error);

// The well-known SID of a type, or empty when the system does not know it.
SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type);

// "S-1-5-80-..." and back; empty or false when it cannot be converted.
std::string SidText(PSID sid);
bool SidFromText(const std::string& text, SidBytes* sid);

// The account's name as the system gives it ("NT AUTHORITY\Authenticated Users"), or its SID text.
std::string SidName(PSID sid);
