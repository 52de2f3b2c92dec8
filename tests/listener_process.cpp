/*
 * Runs the listener as a child process for the tests and follows it through pipes. Start builds
 * the command line from the environment and the caller's options, forks and execs with standard
 * error (and, on request, standard output) piped back. It then polls standard error until one
 * "listening on" line per --udp or --tcp option appears, the child exits, or kStartLimit passes.
 * ReadErrors appends what the error pipe holds to errors_, and Start, Errors and Wait all read
 * through it. Wait reaps the child, keeps its exit status and drains standard error to its end.
 */
#include "tests/listener_process.h"

#include "tests/file_text.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#ifndef RFC_HOST_TOOL
#error "RFC_HOST_TOOL names the host tool built beside the tests"
#endif

namespace {

// Splits on '|' and drops empty words: "a||b|" gives {"a", "b"}, and a null text gives no words.
std::vector<std::string> SplitWords(const char* text) {
    std::vector<std::string> words;
    if (text == nullptr) {
        return words;
    }
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == '|' || *c == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*c == '\0') {
                break;
            }
        } else {
            word.push_back(*c);
        }
    }
    return words;
}

// Wine takes long to start a program on a busy machine.
constexpr std::chrono::seconds kStartLimit{120};
constexpr std::chrono::seconds kStopLimit{60};

} // namespace

bool ListenerProcess::WindowsTool() {
    const char* windows = std::getenv("RFC_LISTENER_WINDOWS");
    return windows != nullptr && std::strcmp(windows, "1") == 0;
}

std::string ListenerProcess::ListenerPath(const std::string& path) {
    if (!WindowsTool()) {
        return path;
    }
    // A relative path is joined to the current folder first. If getcwd fails, the path stays
    // relative but still gets the Z: prefix. For example, "out/x" run in /tmp gives
    // "Z:\tmp\out\x".
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) != nullptr) {
            absolute = std::string(folder) + "/" + path;
        }
    }
    std::string windows = "Z:";
    for (const char c : absolute) {
        windows.push_back(c == '/' ? '\\' : c);
    }
    return windows;
}

// SIGKILL, then waitpid, so the killed child is reaped and not left behind.
ListenerProcess::~ListenerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (errorPipe_ >= 0) {
        close(errorPipe_);
    }
    if (outputPipe_ >= 0) {
        close(outputPipe_);
    }
}

bool ListenerProcess::Start(const std::vector<std::string>& options, std::string* error, bool pipeOutput) {
    // The command is built in this order: the command words, "listen", the environment's options,
    // then the caller's options.
    std::vector<std::string> command = SplitWords(std::getenv("RFC_LISTENER_COMMAND"));
    if (command.empty()) {
        command.push_back(RFC_HOST_TOOL);
    }
    command.push_back("listen");
    for (const std::string& option : SplitWords(std::getenv("RFC_LISTENER_OPTIONS"))) {
        command.push_back(option);
    }
    size_t sockets = 0;
    for (const std::string& option : options) {
        command.push_back(option);
        // Each --udp or --tcp option adds one socket, and the loop below waits for that many
        // "listening on" lines.
        sockets += option == "--udp" || option == "--tcp";
    }
    int errorPipe[2];
    int outputPipe[2] = {-1, -1};
    if (pipe(errorPipe) != 0 || (pipeOutput && pipe(outputPipe) != 0)) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(errorPipe[1], 2);
        if (pipeOutput) {
            dup2(outputPipe[1], 1);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        // After dup2 the child needs only descriptors 0 to 2. Closing the rest means the error
        // pipe's end of file comes only when the child's own standard error closes.
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);
        }
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves the forked copy of the test process without
        // running its exit handlers.
        _exit(127);
    }
    // The parent closes its write ends; otherwise a read would never see end of file.
    close(errorPipe[1]);
    errorPipe_ = errorPipe[0];
    if (pipeOutput) {
        close(outputPipe[1]);
        outputPipe_ = outputPipe[0];
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (addresses_.size() < sockets) {
        const auto now = std::chrono::steady_clock::now();
        // On a timeout exitStatus_ stays -1 and pid_ is kept, so the destructor kills the child.
        if (now >= deadline || (pid_ > 0 && waitpid(pid_, &exitStatus_, WNOHANG) == pid_)) {
            if (exitStatus_ != -1) {
                // exit(1) gives 1, and a child killed by SIGKILL (9) gives 137.
                exitStatus_ = WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : 128 + WTERMSIG(exitStatus_);
                pid_ = -1;
            }
            ReadErrors(std::chrono::milliseconds(100));
            *error = "the listener did not start; its standard error:\n" + errors_;
            return false;
        }
        ReadErrors(std::chrono::milliseconds(100));
        // The whole of errors_ is rescanned each round, so both lists are rebuilt rather than
        // appended to. The port is read after the last ':', so "udp [::1]:5140" gives 5140.
        addresses_.clear();
        ports_.clear();
        std::istringstream lines(errors_);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.compare(0, 13, "listening on ") == 0 && line.rfind(':') != std::string::npos) {
                addresses_.push_back(line.substr(13));
                ports_.push_back(uint16_t(std::atoi(line.c_str() + line.rfind(':') + 1)));
            }
        }
    }
    return true;
}

void ListenerProcess::ReadErrors(std::chrono::milliseconds limit) {
    if (errorPipe_ < 0) {
        return;
    }
    pollfd wait = {errorPipe_, POLLIN, 0};
    // Waits up to `limit` for the first bytes, then keeps reading only while more is ready at
    // once.
    if (poll(&wait, 1, int(limit.count())) <= 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t size = read(errorPipe_, buffer, sizeof buffer);
        // Zero means end of file: the pipe is closed and set to -1, which ends Wait's drain loop.
        // A read error returns with the pipe left open.
        if (size <= 0) {
            if (size == 0) {
                close(errorPipe_);
                errorPipe_ = -1;
            }
            return;
        }
        // The Windows tool's standard error is text: its lines end in CR LF.
        for (ssize_t i = 0; i < size; ++i) {
            if (buffer[i] != '\r') {
                errors_.push_back(buffer[i]);
            }
        }
        pollfd more = {errorPipe_, POLLIN, 0};
        if (poll(&more, 1, 0) <= 0) {
            return;
        }
    }
}

const std::string& ListenerProcess::Errors() {
    ReadErrors(std::chrono::milliseconds(0));
    return errors_;
}

bool ListenerProcess::SendSignal(int signalNumber) {
    // pid_ becomes -1 once the child is reaped, so no signal goes to a reused id.
    return pid_ > 0 && kill(pid_, signalNumber) == 0;
}

bool ListenerProcess::Stop() {
    return SendSignal(WindowsTool() ? SIGINT : SIGTERM) && Wait(kStopLimit);
}

bool ListenerProcess::Wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Standard error is read while waiting, so a child writing a lot is not held up by a full
        // pipe.
        ReadErrors(std::chrono::milliseconds(20));
    }
    // The rest of standard error, up to its end.
    while (errorPipe_ >= 0) {
        ReadErrors(std::chrono::milliseconds(1000));
    }
    return true;
}

std::string ListenerProcess::ReadOutput(std::chrono::milliseconds limit) {
    std::string text;
    pollfd wait = {outputPipe_, POLLIN, 0};
    // Does a single read of at most 64 KiB. An empty result means a timeout, end of file, or no
    // output pipe.
    if (outputPipe_ < 0 || poll(&wait, 1, int(limit.count())) <= 0) {
        return text;
    }
    char buffer[65536];
    const ssize_t size = read(outputPipe_, buffer, sizeof buffer);
    if (size > 0) {
        text.assign(buffer, size_t(size));
    }
    return text;
}

void ListenerProcess::CloseOutput() {
    if (outputPipe_ >= 0) {
        close(outputPipe_);
        outputPipe_ = -1;
    }
}

std::vector<std::vector<std::string>> TsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> columns;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // When no tab is left, find gives npos and substr takes the rest of the line. For
            // example, "a\t\tb" gives {"a", "", "b"}, and a trailing tab gives an empty last
            // column.
            columns.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        records.push_back(columns);
    }
    return records;
}

std::string ReadFileText(const std::string& path) {
    return FileText(path);
}

long ListenerProcess::ResidentKilobytes() const {
    // Reads the VmRSS line of /proc/<pid>/status, in kB. After the child is reaped, pid_ is -1,
    // the file cannot be opened and the result is -1.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}
