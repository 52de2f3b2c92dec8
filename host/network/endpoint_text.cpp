/*
 * Writes endpoints as address:port, with IPv6 addresses in brackets so their colons stay apart
 * from the port's.
 */
#include "host/network/endpoint_text.h"

#include "host/cli/error_text.h"

std::string EndpointText(const asio::ip::address& address, unsigned short port) {
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

std::string SocketErrorWords(const asio::error_code& error) {
    // System codes get the listener's own wording.
    if (error.category() == asio::system_category()) {
        return SocketErrorText(error.value());
    }
    return error.message() + " (" + std::to_string(error.value()) + ")";
}
