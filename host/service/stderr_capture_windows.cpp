#include "host/service/stderr_capture_windows.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

// Gives the stderr stream a descriptor when the runtime started it with none (a service starts
// without standard handles), so that it can be reopened: descriptor 2 on the null device, and the
// stream on that descriptor. The stream's fields are public in this runtime (msvcrt).
void GiveStderrADescriptor() {
#ifndef _UCRT
    if (_fileno(stderr) >= 0) {
        return;
    }
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    if (nul < 0) {
        return;
    }
    if (nul != 2) {
        _dup2(nul, 2);
        _close(nul);
    }
    stderr->_file = 2;
    stderr->_flag = _IOWRT;
#endif
}

} // namespace

bool StderrCapture::Start() {
    // The stream is reopened on the pipe by its name (so that the runtime's descriptor, stream and the
    // process's handle all follow): a named pipe of one instance, which this process connects to at once.
    static unsigned serial = 0;
    const std::wstring name = L"\\\\.\\pipe\\rfc3164-host-stderr-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++serial);
    readEnd_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                1, 0, 64 * 1024, 0, nullptr);
    if (readEnd_ == INVALID_HANDLE_VALUE) {
        readEnd_ = nullptr;
        return false;
    }
    std::fflush(stderr);
    GiveStderrADescriptor();
    if (_wfreopen(name.c_str(), L"wb", stderr) == nullptr ||
        (!ConnectNamedPipe(readEnd_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)) {
        _wfreopen(L"NUL", L"wb", stderr);
        CloseHandle(readEnd_);
        readEnd_ = nullptr;
        return false;
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    reader_ = std::thread(&StderrCapture::Read, this);
    return true;
}

void StderrCapture::Stop() {
    if (readEnd_ == nullptr) {
        return;
    }
    // Reopening the stream on the null device closes the pipe's only writing end: the reader then
    // reads what is left and ends.
    std::fflush(stderr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    if (_wfreopen(L"NUL", L"wb", stderr) == nullptr) {
        std::fclose(stderr);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    DisconnectNamedPipe(readEnd_);
    CloseHandle(readEnd_);
    readEnd_ = nullptr;
}

std::string StderrCapture::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (skipped_ == 0) {
        return head_ + tail_;
    }
    return head_ + "\n[... " + std::to_string(skipped_) + " bytes left out ...]\n" + tail_;
}

std::string StderrCapture::TextUpToNow(std::chrono::milliseconds limit) {
    if (readEnd_ == nullptr) {
        return Text();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned long long target = marks_ + 1;
    lock.unlock();
    // The stream is unbuffered: the byte is in the pipe, after everything written before it.
    std::fputc('\0', stderr);
    lock.lock();
    marked_.wait_for(lock, limit, [&] { return marks_ >= target; });
    lock.unlock();
    return Text();
}

void StderrCapture::Read() {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t marks = size_t(std::count(buffer, buffer + got, '\0'));
        if (marks > 0) {
            got = DWORD(std::remove(buffer, buffer + got, '\0') - buffer);
            marks_ += marks;
            marked_.notify_all();
        }
        size_t used = 0;
        if (head_.size() < keep_) {
            used = std::min<size_t>(keep_ - head_.size(), got);
            head_.append(buffer, used);
        }
        tail_.append(buffer + used, got - used);
        if (tail_.size() > keep_) {
            skipped_ += tail_.size() - keep_;
            tail_.erase(0, tail_.size() - keep_);
        }
    }
}
