// The layer under a connection's TLS layer. Asio's TLS layer reads its socket at most 17 KiB (one
// record) at a time, a system call each (under Wine a round trip to its server too); a busy TLS
// sender cost several times more reads than a plain one. In a turn (ReadTlsTurn) this layer reads
// the socket once, as much as the turn may take, into the network thread's shared buffer and hands
// that to the TLS layer a piece at a time; outside a turn (the handshake) it reads the socket as it
// is asked. A connection keeps ciphertext of its own only when a turn ended before its TLS layer took
// all that was read, which the sizes in ReadTlsTurn rule out in practice.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

template <typename Socket> class TlsTurnReader {
public:
    typedef typename std::remove_reference<Socket>::type socket_type;
    typedef typename socket_type::lowest_layer_type lowest_layer_type;
    typedef typename lowest_layer_type::executor_type executor_type;

    template <typename Arg> explicit TlsTurnReader(Arg&& socket) : socket_(std::forward<Arg>(socket)) {}

    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
    executor_type get_executor() { return socket_.lowest_layer().get_executor(); }

    // A turn: the socket is read once at most, up to `size` bytes into `shared`.
    void BeginTurn(char* shared, size_t size) {
        shared_ = shared;
        sharedSize_ = size;
        mayRead_ = true;
        filled_ = false;
    }
    // The turn is over: what the TLS layer has not taken yet moves out of the shared buffer.
    void EndTurn() {
        if (left_ > 0 && inShared_) {
            kept_.assign(next_, left_);
            next_ = kept_.data();
        }
        inShared_ = false;
        shared_ = nullptr;
    }
    // Bytes read from the socket that the TLS layer has not taken.
    size_t Holding() const { return left_; }
    // The turn's read took all it could: the socket may hold more.
    bool Filled() const { return filled_; }

    template <typename Buffers> size_t read_some(const Buffers& buffers, asio::error_code& error) {
        if (left_ == 0) {
            if (shared_ == nullptr) {
                return socket_.read_some(buffers, error);
            }
            if (!mayRead_) {
                error = asio::error::would_block;
                return 0;
            }
            mayRead_ = false;
            const size_t size = socket_.read_some(asio::buffer(shared_, sharedSize_), error);
            if (size == 0) {
                return 0;
            }
            next_ = shared_;
            left_ = size;
            inShared_ = true;
            filled_ = size == sharedSize_;
        }
        const size_t size = asio::buffer_copy(buffers, asio::buffer(next_, left_));
        next_ += size;
        left_ -= size;
        if (left_ == 0 && !inShared_ && !kept_.empty()) {
            std::string().swap(kept_);
        }
        error = asio::error_code();
        return size;
    }
    template <typename Buffers> size_t write_some(const Buffers& buffers, asio::error_code& error) {
        return socket_.write_some(buffers, error);
    }

private:
    Socket socket_;
    char* shared_ = nullptr;
    size_t sharedSize_ = 0;
    bool mayRead_ = false;
    bool filled_ = false;
    // What the TLS layer takes next: in the shared buffer during a turn, else in kept_.
    const char* next_ = nullptr;
    size_t left_ = 0;
    bool inShared_ = false;
    std::string kept_;
};

// One turn of reading a TLS connection without waiting: one read of its socket of up to
// `cipherSize` bytes into `cipher`, all of it decrypted into `plain` (`plainSize` bytes). The bytes
// decrypted; *error as a socket's read gives it (would_block: nothing more now, also beside bytes
// when the read emptied the socket; eof or another error: the connection ended), with the bytes
// before it returned first. A turn whose read was full but gave no whole record (records that
// decrypt to nothing) ends with no bytes and no error: the socket may hold more, and a wait for new
// bytes could wait for ever. `plain` should exceed `cipherSize` by what the TLS layer may hold
// between turns (64 KiB is ample), so that a turn always ends with all it read decrypted.
template <typename Socket>
size_t ReadTlsTurn(asio::ssl::stream<TlsTurnReader<Socket>>& tls, char* cipher, size_t cipherSize,
                   char* plain, size_t plainSize, asio::error_code& error) {
    TlsTurnReader<Socket>& reader = tls.next_layer();
    reader.BeginTurn(cipher, cipherSize);
    size_t size = 0;
    error = asio::error_code();
    while (size < plainSize && !error) {
        size += tls.read_some(asio::buffer(plain + size, plainSize - size), error);
    }
    reader.EndTurn();
    // would_block with bytes says that the socket is empty too: its read was short and the TLS layer
    // took all of it (a partial record it holds waits for more bytes anyway).
    if (error == asio::error::would_block && (reader.Filled() || reader.Holding() > 0)) {
        error = asio::error_code();
    }
    return size;
}
