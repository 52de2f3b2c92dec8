// The listener as a separate process for the tests, driven as a user drives it: its command line,
// the "listening on ..." lines on standard error, signals, and its output. Natively it is the tool
// built beside the tests; RFC_LISTENER_COMMAND (words separated by '|') names another one, such as
// the Windows tool under Wine, with RFC_LISTENER_WINDOWS=1 for its file names and stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ListenerProcess {
public:
    ListenerProcess() = default;
    ListenerProcess(const ListenerProcess&) = delete;
    ListenerProcess& operator=(const ListenerProcess&) = delete;
    // Kills the process if it still runs.
    ~ListenerProcess();

    // Starts "listen" with these options (the command's own options from the environment are put
    // first) and waits until every --udp and --tcp socket listens. With `pipeOutput` the records come
    // through a pipe that the test reads with ReadOutput; else `outputFile` is passed as --output
    // (unless empty). False with the reason in *error (the standard error so far included).
    bool Start(const std::vector<std::string>& options, std::string* error, bool pipeOutput = false);

    // The port of the n-th "listening on" line.
    uint16_t Port(size_t n) const { return ports_.at(n); }
    const std::vector<std::string>& Addresses() const { return addresses_; }

    // The clean stop: SIGTERM natively (SIGINT for the Windows tool, which Wine turns into Ctrl+C).
    // Waits for the exit; false when it does not come in time.
    bool Stop();
    bool SendSignal(int signalNumber);
    // Waits for the exit; false when it does not come in time.
    bool Wait(std::chrono::seconds limit);
    int ExitStatus() const { return exitStatus_; }
    // Everything the process wrote on standard error (up to now).
    const std::string& Errors();

    // Reads what is available on the output pipe (waiting up to `limit` for at least one byte).
    std::string ReadOutput(std::chrono::milliseconds limit);
    // Closes the test's end of the output pipe: the listener's next write finds no reader.
    void CloseOutput();
    // The process's id while it runs (natively the listener itself; under Wine its loader), or -1.
    pid_t Pid() const { return pid_; }
    // The process's resident memory (VmRSS), or -1.
    long ResidentKilobytes() const;

    // The file name to give the listener for a file of the tests (Z:\... for the Windows tool).
    static std::string ListenerPath(const std::string& path);
    static bool WindowsTool();

private:
    void ReadErrors(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int errorPipe_ = -1;
    int outputPipe_ = -1;
    int exitStatus_ = -1;
    std::string errors_;
    std::vector<std::string> addresses_;
    std::vector<uint16_t> ports_;
};

// The records of a TSV output, each split into its columns (still escaped).
std::vector<std::vector<std::string>> TsvRecords(const std::string& text);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
