// What the network side counts, for the line the listener writes at exit: every message taken from
// the system ends as a record or in one of these numbers.
#pragma once

#include <cstdint>

struct NetworkCounters {
    uint64_t tcpMessages = 0;
    uint64_t udpMessages = 0;
    uint64_t tlsMessages = 0;
    // TLS connections closed before their first message: no or a refused handshake.
    uint64_t tlsHandshakeFailures = 0;
    uint64_t truncated = 0;
    uint64_t framingErrors = 0;
    uint64_t refusedConnections = 0;
    uint64_t droppedByAllow = 0; // datagrams and connections
    // Datagrams read and thrown away because the output could not take records (so that the count
    // is known; left in the system's buffer they would be lost uncounted once it overflows).
    uint64_t datagramsDroppedWhileOutputFailed = 0;
    // Connections and UDP sockets that still held bytes when the stop's deadline came.
    uint64_t notReadAtStop = 0;
};
