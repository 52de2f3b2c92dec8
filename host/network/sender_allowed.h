// --allow for a sender's address as the sockets give it.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include "host/listen/allowed_networks.h"

inline bool AddressAllowed(const std::vector<AllowedNetwork>& networks, const asio::ip::address& address) {
    if (address.is_v6()) {
        const asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        return AddressAllowed(networks, true, bytes.data());
    }
    const asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
    return AddressAllowed(networks, false, bytes.data());
}
