// Network addresses and socket errors as the listener writes them.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include <string>

// "127.0.0.1:514", "[::1]:514".
std::string EndpointText(const asio::ip::address& address, unsigned short port);

// The system's codes in words with their names; Asio's own (end of file and the like) as Asio words them.
std::string SocketErrorWords(const asio::error_code& error);
