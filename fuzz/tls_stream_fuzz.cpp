// The listener's TLS reading path on any bytes, in process: a server side made from the listener's
// own context (TlsServer, over certificates made at start-up) reads in turns (ReadTlsTurn) through
// Asio's SSL stream from a memory stream that answers "would block" when empty, as the listener's
// non-blocking socket does.
// The first byte chooses the run:
//   mode 0  the bytes are a client's first flight, then the client closes;
//   mode 1  a good handshake with an in-process client (TLS 1.2 or 1.3, with or without a client
//           certificate), then the bytes are the client's application data, cut into writes;
//   mode 2  a good handshake, then the bytes come raw as if they were the client's records;
// the second byte the message limit (1 to 64, small so that truncation is reached on short inputs),
// the third how the bytes are cut (the server's reads from its stream, a turn's read and its
// decrypted bytes, the client's writes). Invariants:
// - a handshake that fails, or a sender that is refused after it, gives words;
// - every message delivered is at most the limit and not empty; through a good handshake the
//   messages are those of framing the application data in one piece, every one delivered once.
#include "host/network/batch_filler.h"
#include "host/network/tls_server.h"
#include "host/network/tls_turn_reader.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One direction's bytes; closed: no more will come.
struct Pipe {
    std::string bytes;
    size_t at = 0;
    bool closed = false;
};

// A synchronous stream over two pipes, for asio::ssl::stream: reads answer would_block while the
// incoming pipe is empty and open, as a non-blocking socket does, and eof once it is closed.
class MemoryStream {
public:
    typedef MemoryStream lowest_layer_type;
    typedef asio::io_context::executor_type executor_type;

    MemoryStream(asio::io_context& io, Pipe* in, Pipe* out, size_t piece)
        : io_(io), in_(in), out_(out), piece_(piece) {}

    executor_type get_executor() { return io_.get_executor(); }
    lowest_layer_type& lowest_layer() { return *this; }
    const lowest_layer_type& lowest_layer() const { return *this; }

    template <typename Buffers> size_t read_some(const Buffers& buffers, asio::error_code& error) {
        const size_t left = in_->bytes.size() - in_->at;
        if (left == 0) {
            if (in_->closed) {
                error = asio::error::eof;
            } else {
                error = asio::error::would_block;
            }
            return 0;
        }
        const size_t size =
            asio::buffer_copy(buffers, asio::buffer(in_->bytes.data() + in_->at, std::min(left, piece_)));
        in_->at += size;
        error = asio::error_code();
        return size;
    }
    template <typename Buffers> size_t write_some(const Buffers& buffers, asio::error_code& error) {
        const size_t size = asio::buffer_size(buffers);
        const size_t before = out_->bytes.size();
        out_->bytes.resize(before + size);
        asio::buffer_copy(asio::buffer(&out_->bytes[before], size), buffers);
        error = asio::error_code();
        return size;
    }

private:
    asio::io_context& io_;
    Pipe* in_;
    Pipe* out_;
    size_t piece_;
};

typedef asio::ssl::stream<TlsTurnReader<MemoryStream>> TlsStream;

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr);
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1);
    X509_EXTENSION_free(extension);
}

// Valid from an hour ago for 30 days; self-signed when `issuer` is null.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const char* names) {
    static long serial = 1000;
    X509* certificate = X509_new();
    Require(certificate != nullptr);
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer != nullptr ? issuer : certificate;
    if (issuer == nullptr) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_subject_alt_name, names);
    }
    Require(X509_sign(certificate, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0);
    return certificate;
}

void WriteFile(const std::string& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr);
    Require(certificate == nullptr || PEM_write_X509(file, certificate) == 1);
    Require(key == nullptr || PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    std::fclose(file);
}

// The listener's side three ways (no client certificate asked; a certificate from the CA naming
// sender.test asked and allowed; the same asked but only other.test allowed), and the client's
// certificate; made once.
struct Setup {
    ListenOptions open, mutual, otherPeer;
    TlsServer openServer{open}, mutualServer{mutual}, otherPeerServer{otherPeer};
    X509* clientCertificate = nullptr;
    EVP_PKEY* clientKey = nullptr;

    Setup() {
        EVP_PKEY* caKey = NewKey();
        X509* ca = NewCertificate(caKey, "fuzz test CA", nullptr, nullptr, nullptr);
        EVP_PKEY* serverKey = NewKey();
        X509* server = NewCertificate(serverKey, "localhost", ca, caKey, "DNS:localhost,IP:127.0.0.1");
        clientKey = NewKey();
        clientCertificate = NewCertificate(clientKey, "sender.test", ca, caKey, "DNS:sender.test");

        // TlsServer reads files, as the listener does: they live only while it loads them.
        char folder[] = "/tmp/tls_stream_fuzz.XXXXXX";
        Require(mkdtemp(folder) != nullptr);
        const std::string dir = folder;
        const mode_t before = umask(077);
        WriteFile(dir + "/ca.pem", ca, nullptr);
        WriteFile(dir + "/server.pem", server, nullptr);
        WriteFile(dir + "/server.key", nullptr, serverKey);
        umask(before);
        open.tlsCert = mutual.tlsCert = otherPeer.tlsCert = dir + "/server.pem";
        open.tlsKey = mutual.tlsKey = otherPeer.tlsKey = dir + "/server.key";
        mutual.tlsCa = otherPeer.tlsCa = dir + "/ca.pem";
        mutual.tlsPeers = {"sender.test"};
        otherPeer.tlsPeers = {"other.test"};
        std::string error;
        Require(openServer.Load(&error) && mutualServer.Load(&error) && otherPeerServer.Load(&error));
        for (const char* name : {"/ca.pem", "/server.pem", "/server.key"}) {
            unlink((dir + name).c_str());
        }
        rmdir(folder);
        X509_free(ca);
        X509_free(server);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(serverKey);
    }
};

Setup& TheSetup() {
    static Setup* setup = new Setup;
    return *setup;
}

struct Message {
    std::string text;
    bool truncated;
    bool operator==(const Message& other) const { return text == other.text && truncated == other.truncated; }
};

// The batches' messages so far, each checked against the limit; the batches go back for reuse.
void Collect(BatchQueue* queue, size_t maxMessage, std::vector<Message>* messages) {
    bool closed = false;
    while (std::unique_ptr<MessageBatch> batch = queue->Pop(std::chrono::steady_clock::now(), &closed)) {
        for (const ReceivedMessage& message : batch->messages) {
            Require(message.size >= 1 && message.size <= maxMessage);
            Require(message.offset + message.size <= batch->bytes.size());
            Require(message.source < batch->sources.size() && batch->sources[message.source] == "tls fuzz");
            messages->push_back(
                Message{batch->bytes.substr(message.offset, message.size), message.truncated});
        }
        queue->Recycle(std::move(batch));
    }
}

// The server reads its TLS layer in turns until it ends, as the listener does (a batch with room
// before each turn; a turn reads at most `cipherSize` bytes and decrypts at most `readSize`), then
// delivers the frame in progress. The messages in order.
std::vector<Message> ReadToEnd(TlsStream& server, size_t maxMessage, size_t readSize, size_t cipherSize) {
    BatchQueue queue(
        2, [] {}, [] {});
    BatchFiller filler(&queue);
    filler.Start();
    NetworkCounters counters;
    StreamFramer framer(maxMessage);
    std::vector<Message> messages;
    std::vector<char> buffer(readSize);
    std::vector<char> cipher(cipherSize);
    // Room in a batch, once the batches handed over are taken (as the decoding threads would).
    auto room = [&] {
        if (!filler.MakeRoom()) {
            Collect(&queue, maxMessage, &messages);
            Require(filler.MakeRoom());
        }
    };
    for (;;) {
        room();
        asio::error_code error;
        const size_t size =
            ReadTlsTurn(server, cipher.data(), cipher.size(), buffer.data(), buffer.size(), error);
        Require(size <= readSize);
        if (size > 0) {
            filler.TakeStream(&framer, "tls fuzz", buffer.data(), size, 0, &counters.tlsMessages, &counters);
            Require(framer.BufferedBytes() <= maxMessage + 1);
        }
        // A turn reads the memory stream once, so more may be there; each turn takes some, and the
        // stream is closed once its bytes are read: the end always comes. Bytes come with would_block
        // only from a turn that left nothing it read untaken.
        Require(error != asio::error::would_block || server.next_layer().Holding() == 0);
        if (error && error != asio::error::would_block) {
            break;
        }
    }
    room();
    filler.TakeStreamEnd(&framer, "tls fuzz", false, 0, &counters.tlsMessages, &counters);
    filler.Finish();
    Collect(&queue, maxMessage, &messages);
    Require(counters.tlsMessages == messages.size());
    size_t truncated = 0;
    for (const Message& message : messages) {
        truncated += message.truncated ? 1 : 0;
    }
    Require(counters.truncated == truncated);
    return messages;
}

std::vector<Message> FramedWhole(const std::string& bytes, size_t maxMessage) {
    StreamFramer framer(maxMessage);
    std::vector<Message> messages;
    auto collect = [&](const FramedMessage& m) {
        messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    };
    framer.Feed(bytes.data(), bytes.size(), collect);
    framer.Finish(collect);
    return messages;
}

// Client and server take turns until both finished their handshakes; the server's outcome in words
// (empty: it may send). A handshake between the two sides made here always ends.
std::string GoodHandshake(TlsStream& client, TlsStream& server, const TlsServer& tls) {
    bool clientDone = false, serverDone = false;
    for (int turn = 0; turn < 20 && !(clientDone && serverDone); ++turn) {
        asio::error_code error;
        if (!clientDone) {
            client.handshake(asio::ssl::stream_base::client, error);
            Require(!error || error == asio::error::would_block);
            clientDone = !error;
        }
        if (!serverDone) {
            server.handshake(asio::ssl::stream_base::server, error);
            if (error != asio::error::would_block) {
                const std::string refused = tls.HandshakeRefusal(error, server.native_handle());
                Require(!error || !refused.empty());
                if (!refused.empty()) {
                    return refused;
                }
                serverDone = true;
            }
        }
    }
    Require(clientDone && serverDone);
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheSetup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    Setup& setup = TheSetup();
    const unsigned mode = data[0] % 3;
    const unsigned variant = data[0] / 3;
    const size_t maxMessage = 1 + data[1] % 64;
    // The server's stream gives 1 to 4,096 bytes a read (TCP segments), its TLS reads take 1 byte to
    // 64 KiB (more than a TLS record holds), the client's writes 1 to 64 KiB.
    const size_t piece = data[2] < 128 ? 1 + data[2] * 32u : 4096;
    const size_t readSize = data[2] % 8 == 0 ? 65536 : 1 + data[2] * 67u % 20000;
    const size_t writeSize = 1 + data[2] * 263u % 65536;
    // A turn's read: 1 byte to 68 KiB, at times more than what it decrypts may take (the turn then
    // keeps what is left for the next one).
    const size_t cipherSize = 1 + data[2] * 131u % 70000;
    const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    // Which of the listener's three contexts (mode 0 every one; after a handshake the client brings
    // its certificate when asked), and TLS 1.2 or 1.3 on the client's side.
    const TlsServer& tls = variant % 3 == 0   ? setup.openServer
                           : variant % 3 == 1 ? setup.mutualServer
                                              : setup.otherPeerServer;
    asio::io_context io;
    Pipe toServer, toClient;
    TlsStream server(MemoryStream(io, &toServer, &toClient, piece), *tls.Context());

    if (mode == 0) {
        toServer.bytes = bytes;
        toServer.closed = true;
        asio::error_code error;
        server.handshake(asio::ssl::stream_base::server, error);
        Require(error != asio::error::would_block);
        const std::string refused = tls.HandshakeRefusal(error, server.native_handle());
        Require(!error || !refused.empty());
        return 0;
    }

    asio::ssl::context clientContext(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(clientContext.native_handle(), TLS1_2_VERSION);
    if (variant / 3 % 2 == 1) {
        SSL_CTX_set_max_proto_version(clientContext.native_handle(), TLS1_2_VERSION);
    }
    if (&tls != &setup.openServer) {
        Require(SSL_CTX_use_certificate(clientContext.native_handle(), setup.clientCertificate) == 1);
        Require(SSL_CTX_use_PrivateKey(clientContext.native_handle(), setup.clientKey) == 1);
    }
    TlsStream client(MemoryStream(io, &toClient, &toServer, piece), clientContext);
    const std::string refused = GoodHandshake(client, server, tls);
    if (&tls == &setup.otherPeerServer) {
        Require(!refused.empty());
        return 0;
    }
    Require(refused.empty());

    if (mode == 1) {
        for (size_t at = 0; at < bytes.size(); at += writeSize) {
            asio::error_code error;
            asio::write(client, asio::buffer(bytes.data() + at, std::min(writeSize, bytes.size() - at)),
                        error);
            Require(!error);
        }
        toServer.closed = true;
        Require(ReadToEnd(server, maxMessage, readSize, cipherSize) == FramedWhole(bytes, maxMessage));
    } else {
        toServer.bytes += bytes;
        toServer.closed = true;
        ReadToEnd(server, maxMessage, readSize, cipherSize);
    }
    return 0;
}
