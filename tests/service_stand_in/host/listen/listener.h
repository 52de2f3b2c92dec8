// The listener's run and stop, with the signatures of the real one, for the stand-in.
#pragma once

#include "host/listen/listen_options.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

enum class ListenOutcome { Stopped, AddressFailed, ModuleFailed, OutputFailed, RuntimeFailed };

ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady,
                          const std::function<void(const std::string&)>& onNotice = nullptr);
void RequestListenerStop();

inline std::atomic<uint64_t>& ListenerProgress() {
    static std::atomic<uint64_t> progress{0};
    return progress;
}
