#include "tests/loopback_sender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns the descriptor or -1. On success, target and size describe the address to connect or
// send to. If socket() fails, *size is left as the caller set it.
int Socket(int type, uint16_t port, bool ipv6, const char* source, sockaddr_storage* target,
           socklen_t* size) {
    std::memset(target, 0, sizeof *target);
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const int fd = socket(family, type, 0);
    if (fd < 0) {
        return -1;
    }
    if (ipv6) {
        sockaddr_in6* address = reinterpret_cast<sockaddr_in6*>(target);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        address->sin6_addr = in6addr_loopback;
        *size = sizeof *address;
    } else {
        sockaddr_in* address = reinterpret_cast<sockaddr_in*>(target);
        address->sin_family = AF_INET;
        address->sin_port = htons(port);
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        *size = sizeof *address;
    }
    if (source != nullptr) {
        sockaddr_storage local;
        // The bind address starts as a copy of the target, so it has the same family. Port 0 lets
        // the kernel choose the local port.
        std::memcpy(&local, target, sizeof local);
        if (ipv6) {
            sockaddr_in6* address = reinterpret_cast<sockaddr_in6*>(&local);
            address->sin6_port = 0;
            inet_pton(AF_INET6, source, &address->sin6_addr);
        } else {
            sockaddr_in* address = reinterpret_cast<sockaddr_in*>(&local);
            address->sin_port = 0;
            inet_pton(AF_INET, source, &address->sin_addr);
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), *size) != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

TcpSender::TcpSender(uint16_t port, bool ipv6, const char* source) {
    sockaddr_storage target;
    socklen_t size = 0;
    fd_ = Socket(SOCK_STREAM, port, ipv6, source, &target, &size);
    // A failed connect leaves fd_ at -1, so Connected() is false and Send returns false at once.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&target), size) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

TcpSender::~TcpSender() {
    Close();
}

bool TcpSender::Send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // With MSG_NOSIGNAL, a peer that has closed makes send fail with an error instead of
        // raising SIGPIPE, which would end the test process.
        const ssize_t size = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (size < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero also stops the loop, since sent would never grow.
        if (size <= 0) {
            return false;
        }
        sent += size_t(size);
    }
    // An empty string on a live connection returns true without calling send.
    return fd_ >= 0;
}

size_t TcpSender::SendWithoutWaiting(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // With MSG_DONTWAIT, a full send buffer makes send return -1 and ends the loop. The result
        // is only what was accepted before that.
        const ssize_t size = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (size <= 0) {
            break;
        }
        sent += size_t(size);
    }
    return sent;
}

void TcpSender::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool TcpSender::ClosedByPeer(std::chrono::milliseconds limit) {
    pollfd wait = {fd_, POLLIN, 0};
    // poll returns 0 on timeout and a negative value on error; both count as not closed.
    if (fd_ < 0 || poll(&wait, 1, int(limit.count())) <= 0) {
        return false;
    }
    char byte;
    // An orderly close reads 0 and a reset reads -1, so both count as closed. If a data byte
    // arrives instead, it is consumed and the result is false.
    return recv(fd_, &byte, 1, 0) <= 0;
}

bool SendDatagram(uint16_t port, const std::string& bytes, bool ipv6, const char* source) {
    sockaddr_storage target;
    socklen_t size = 0;
    const int fd = Socket(SOCK_DGRAM, port, ipv6, source, &target, &size);
    if (fd < 0) {
        return false;
    }
    // Success only when the whole datagram went out in one sendto.
    const bool sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), size) ==
                      ssize_t(bytes.size());
    close(fd);
    return sent;
}
