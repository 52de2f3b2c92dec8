// The service's messages in the Application event log, under an event source of the service's name.
#pragma once

#include <windows.h>

#include <string>

// The message ids of host/service_messages.mc; each message is its one inserted text.
enum ServiceEvent : DWORD {
    kEventRunning = 1,
    kEventStopped = 2,
    kEventStartFailed = 3,
    kEventFailed = 4,
    // A message about the output while the service runs: a failure (records kept, writes retried),
    // the output taking writes again.
    kEventOutput = 5,
};

// Who owns the event source NAME of the Application log: nobody (there is none), this program (its
// message file is `programPath`), or another application, whose message file (empty when it names
// none) goes in *messageFile.
enum class EventSourceOwner { Nobody, Program, Other };
EventSourceOwner FindEventSourceOwner(const std::wstring& name, const std::wstring& programPath,
                                      std::wstring* messageFile);

// Registers the event source NAME, whose messages come from this program's file. False with a
// message in *error.
bool RegisterServiceEventSource(const std::wstring& name, const std::wstring& programPath,
                                std::string* error);
// Removes the event source NAME; true when it is gone (or was never there).
bool RemoveServiceEventSource(const std::wstring& name, std::string* error);
// Writes one message to the event log under the source NAME; type is EVENTLOG_ERROR_TYPE,
// EVENTLOG_WARNING_TYPE or EVENTLOG_INFORMATION_TYPE. A log that cannot be written is not a reason
// to fail the service: false, nothing more.
bool ReportServiceEvent(const std::wstring& name, WORD type, ServiceEvent event, const std::string& text);
