// A listener that receives nothing, for testing the service frame under the service manager: it
// appends "ready" to its --output file once ready and "stopped" after a stop was asked for, or fails
// as --stand-in-fail says, with a message on standard error as the real one does. Its stop goes as
// --stand-in-stop says, adding to the progress count as the real one does while it drains.
#include "host/listen/listener.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> stopRequested{false};

bool AppendLine(const std::string& path, const char* line) {
    FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fputs(line, file) >= 0;
    return std::fclose(file) == 0 && written;
}

bool Exists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

} // namespace

bool ParseListenOptions(const std::vector<std::string>& arguments, ListenOptions* options,
                        std::string* error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string* value = nullptr;
        if (arguments[i] == "--output") {
            value = &options->output;
        } else if (arguments[i] == "--stand-in-fail") {
            value = &options->fail;
        } else if (arguments[i] == "--stand-in-stop") {
            value = &options->stop;
        } else if (arguments[i] == "--tcp" || arguments[i] == "--udp") {
            ++i;
            continue;
        } else {
            *error = "unknown option '" + arguments[i] + "'";
            return false;
        }
        if (++i >= arguments.size()) {
            *error = arguments[i - 1] + " needs a value";
            return false;
        }
        *value = arguments[i];
    }
    return true;
}

ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady,
                          const std::function<void(const std::string&)>& onNotice) {
    if (options.fail == "address") {
        std::fputs("rfc3164-host: cannot listen on tcp 127.0.0.1:1: stand-in\n", stderr);
        return ListenOutcome::AddressFailed;
    }
    if (options.fail == "module") {
        std::fputs("rfc3164-host: ProgID Stand.In is not registered\n", stderr);
        return ListenOutcome::ModuleFailed;
    }
    if (options.fail == "output" || !AppendLine(options.output, "ready\n")) {
        std::fprintf(stderr, "rfc3164-host: cannot open %s\n", options.output.c_str());
        return ListenOutcome::OutputFailed;
    }
    std::fputs("listening on tcp 127.0.0.1:1\n", stderr);
    onReady();
    if (options.fail == "runtime") {
        std::fputs("rfc3164-host: cannot write the output: stand-in\n", stderr);
        return ListenOutcome::RuntimeFailed;
    }
    if (options.fail == "notice" && onNotice) {
        // An output that fails for a while and takes writes again, as the real writer says it.
        for (const char* notice :
             {"cannot write the output: stand-in; records are kept", "the output takes writes again"}) {
            std::fprintf(stderr, "rfc3164-host: %s\n", notice);
            onNotice(notice);
        }
    }
    while (!stopRequested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (options.stop == "hang") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    // A stop that takes a while, as draining connections and writing the last records may.
    const std::string release = options.output + ".release";
    for (int step = 0; options.stop == "slow" ? !Exists(release) : step < 15; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ListenerProgress().fetch_add(1);
    }
    AppendLine(options.output, "stopped\n");
    std::fputs("received 0 messages (stand-in)\n", stderr);
    return ListenOutcome::Stopped;
}

void RequestListenerStop() {
    stopRequested.store(true);
}
