// The listener's TLS side: the server's certificate, key and trusted CA as an OpenSSL context
// (TLS 1.2 and 1.3 only), checked in words at start-up and reloaded on request, and the checks and
// words for one sender's handshake.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "host/listen/listen_options.h"

#include <memory>
#include <string>

class TlsServer {
public:
    explicit TlsServer(const ListenOptions& options) : options_(options) {}

    // Loads the files of the options; false with a message in *error (a start-up refusal).
    bool Load(std::string* error);
    // Loads them again for new connections; on failure the context in use stays and *error says why.
    bool Reload(std::string* error);
    // The context for a new connection; a connection keeps its own one alive.
    std::shared_ptr<asio::ssl::context> Context() const { return context_; }

    // After a handshake: the sender's certificate names one of --tls-peer (any, without it).
    // False with the reason in *reason.
    bool PeerAllowed(SSL* ssl, std::string* reason) const;
    // Why a handshake failed, in words.
    static std::string FailureWords(const asio::error_code& error, SSL* ssl);
    // A handshake that ended (not one waiting for bytes) with `error`: empty when the sender may
    // send, else why not in words (never empty then).
    std::string HandshakeRefusal(const asio::error_code& error, SSL* ssl) const;

private:
    bool Make(std::shared_ptr<asio::ssl::context>* made, std::string* error) const;

    const ListenOptions& options_;
    std::shared_ptr<asio::ssl::context> context_;
};
