// Senders over loopback for the listener tests: a TCP connection and UDP datagrams, from 127.0.0.1 or
// [::1], or from another loopback address (127.0.0.2, for --allow).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class TcpSender {
public:
    // Connects to the port on 127.0.0.1 (or ::1), from `source` when given.
    explicit TcpSender(uint16_t port, bool ipv6 = false, const char* source = nullptr);
    ~TcpSender();
    TcpSender(const TcpSender&) = delete;
    TcpSender& operator=(const TcpSender&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Sends every byte, waiting as long as the receiver makes it wait.
    bool Send(const std::string& bytes);
    // Sends what the socket takes without waiting; the number of bytes taken.
    size_t SendWithoutWaiting(const std::string& bytes);
    void Close();
    // True when the listener closed the connection within `limit` (it sent nothing).
    bool ClosedByPeer(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

bool SendDatagram(uint16_t port, const std::string& bytes, bool ipv6 = false, const char* source = nullptr);
