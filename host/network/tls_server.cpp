/*
 * Builds the listener's OpenSSL server context from the certificate, key and optional CA files,
 * refusing with one sentence for each fault it can name, and turns a sender's handshake outcome
 * into words. Load and Reload both go through Make. Make reads every file first, then checks the
 * key's permissions and encryption, and only then builds the context and checks that the key
 * matches and the certificate has not expired. After a handshake, HandshakeRefusal gives
 * FailureWords for an error, or else PeerAllowed's reason for the --tls-peer check.
 */
#include "host/network/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The whole file, or false with the reason in *error.
bool ReadWhole(const std::string& option, const std::string& path, std::string* text, std::string* error) {
    // When the open fails but leaves errno at zero, the message falls back to ENOENT rather than
    // showing a stale code.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read " + option + " " + path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    *text = content.str();
    return true;
}

// Asio's text for an OpenSSL or socket error; an empty text becomes fixed words, so a refusal
// message never ends in nothing.
std::string OpenSslWords(const asio::error_code& error) {
    std::string words = error.message();
    return words.empty() ? "unknown error" : words;
}

// "Jan  1 00:00:00 2030 GMT"
std::string TimeText(const ASN1_TIME* time) {
    // The time is printed into a memory BIO and copied out; if the BIO cannot be made or printing
    // fails, the text stays empty.
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio != nullptr && ASN1_TIME_print(bio, time) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        text.assign(data, size_t(size));
    }
    BIO_free(bio);
    return text;
}

// Never a prompt on the terminal: an encrypted key is refused instead.
int NoPassword(char*, int, int, void*) {
    return 0;
}

} // namespace

bool TlsServer::Load(std::string* error) {
    // Load writes straight into context_.
    return Make(&context_, error);
}

bool TlsServer::Reload(std::string* error) {
    // The new context is built in a local, so a failure leaves context_ untouched; connections
    // that already hold the old shared_ptr keep it alive.
    std::shared_ptr<asio::ssl::context> made;
    if (!Make(&made, error)) {
        return false;
    }
    context_ = std::move(made);
    return true;
}

bool TlsServer::Make(std::shared_ptr<asio::ssl::context>* made, std::string* error) const {
    std::string certText, keyText, caText;
    // Short-circuit: the first unreadable file stops here with its message in *error; the CA file
    // is read only when --tls-ca is set.
    if (!ReadWhole("--tls-cert", options_.tlsCert, &certText, error) ||
        !ReadWhole("--tls-key", options_.tlsKey, &keyText, error) ||
        (!options_.tlsCa.empty() && !ReadWhole("--tls-ca", options_.tlsCa, &caText, error))) {
        return false;
    }
#ifndef _WIN32
    struct stat status;
    // 0007 selects the permission bits for others: a key at 0644 is refused, one at 0640 passes.
    // If stat fails, this check is skipped.
    if (stat(options_.tlsKey.c_str(), &status) == 0 && (status.st_mode & 0007) != 0) {
        // As ssh refuses such a key: whoever can read it can pose as this listener.
        *error = "--tls-key " + options_.tlsKey + " can be read by other users; fix it with: chmod 600 '" +
                 options_.tlsKey + "'";
        return false;
    }
#endif
    // A plain text search of the key's PEM: an encrypted key's header carries the word ENCRYPTED.
    if (keyText.find("ENCRYPTED") != std::string::npos) {
        *error = "--tls-key " + options_.tlsKey +
                 " is encrypted (a service cannot type its password); store it without one: "
                 "openssl pkey -in KEY -out PLAIN-KEY";
        return false;
    }
    std::shared_ptr<asio::ssl::context> context(new asio::ssl::context(asio::ssl::context::tls_server));
    SSL_CTX* handle = context->native_handle();
    // Senders offering only older versions fail the handshake; FailureWords maps that failure to
    // its own sentence.
    SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION);
    // No renegotiation: a read never has to send; and idle connections give their buffers back.
    SSL_CTX_set_options(handle, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_mode(handle, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_default_passwd_cb(handle, NoPassword);
    asio::error_code failure;
    // The context loads the files by their paths itself; the texts read above serve only the
    // checks before this point.
    context->use_certificate_chain_file(options_.tlsCert, failure);
    if (failure) {
        *error = "cannot use --tls-cert " + options_.tlsCert + ": " + OpenSslWords(failure) +
                 " (a PEM certificate, its chain after it, is needed)";
        return false;
    }
    context->use_private_key_file(options_.tlsKey, asio::ssl::context::pem, failure);
    if (failure) {
        *error = "cannot use --tls-key " + options_.tlsKey + ": " + OpenSslWords(failure) +
                 (ERR_GET_REASON(static_cast<unsigned long>(failure.value())) == X509_R_KEY_VALUES_MISMATCH
                      ? " (the key does not belong to --tls-cert " + options_.tlsCert + ")"
                      : std::string(" (a PEM private key is needed)"));
        return false;
    }
    // The queued OpenSSL error is cleared, so later OpenSSL calls on this thread do not report it.
    if (SSL_CTX_check_private_key(handle) != 1) {
        ERR_clear_error();
        *error = "--tls-key " + options_.tlsKey + " does not belong to --tls-cert " + options_.tlsCert;
        return false;
    }
    X509* certificate = SSL_CTX_get0_certificate(handle);
    // A negative comparison means notAfter lies before now, so the certificate has expired.
    if (certificate != nullptr && X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) {
        *error = "--tls-cert " + options_.tlsCert + " expired on " +
                 TimeText(X509_get0_notAfter(certificate)) + "; senders would refuse it";
        return false;
    }
    if (!options_.tlsCa.empty()) {
        context->load_verify_file(options_.tlsCa, failure);
        if (failure) {
            *error = "cannot use --tls-ca " + options_.tlsCa + ": " + OpenSslWords(failure) +
                     " (PEM certificates are needed)";
            return false;
        }
        // With a CA, a sender whose certificate is missing or does not chain to the CA fails the
        // handshake itself.
        context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        // The CA's names go to the sender, so that it picks the right certificate.
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(options_.tlsCa.c_str());
        // If the names cannot be loaded, none are sent, but verification stays on.
        if (names != nullptr) {
            SSL_CTX_set_client_CA_list(handle, names);
        }
    }
    // Leaves OpenSSL's error queue empty after a successful build.
    ERR_clear_error();
    *made = std::move(context);
    return true;
}

bool TlsServer::PeerAllowed(SSL* ssl, std::string* reason) const {
    // Without --tls-peer, every sender that finished its handshake passes.
    if (options_.tlsPeers.empty()) {
        return true;
    }
    // get1 takes a reference, which is given back by X509_free below.
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (certificate == nullptr) {
        *reason = "it sent no certificate, and --tls-peer asks for one";
        return false;
    }
    bool named = false;
    for (const std::string& name : options_.tlsPeers) {
        asio::error_code notAddress;
        asio::ip::make_address(name, notAddress);
        // A name matches the subject alternative names, or the subject's CN when there are none.
        named =
            named || (notAddress ? X509_check_host(certificate, name.c_str(), name.size(), 0, nullptr) == 1
                                 : X509_check_ip_asc(certificate, name.c_str(), 0) == 1);
    }
    if (!named) {
        // The subject text is cut to the buffer's 255 characters.
        char subject[256] = {};
        X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
        *reason = std::string("its certificate (") + subject + ") names none of --tls-peer";
    }
    X509_free(certificate);
    return named;
}

std::string TlsServer::FailureWords(const asio::error_code& error, SSL* ssl) {
    // End of stream, truncation and reset during the handshake all mean the sender went away.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
        error == asio::error::connection_reset) {
        return "it closed the connection during the handshake";
    }
    // Socket errors from outside OpenSSL are given in their own words.
    if (error.category() != asio::error::get_ssl_category()) {
        return OpenSslWords(error);
    }
    switch (ERR_GET_REASON(static_cast<unsigned long>(error.value()))) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
        return "it does not speak TLS (plain text on the TLS port?)";
    case SSL_R_UNSUPPORTED_PROTOCOL:
        return "it offers only TLS versions older than 1.2";
    case SSL_R_NO_SHARED_CIPHER:
        return "it offers no cipher in common";
    case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
        return "it sent no client certificate, and --tls-ca asks for one";
    case SSL_R_CERTIFICATE_VERIFY_FAILED: {
        // Without an SSL handle there is no verify result, so the generic wording is used.
        const long result = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
        return std::string("its certificate was refused: ") +
               (result != X509_V_OK ? X509_verify_cert_error_string(result) : "verification failed") +
               (result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                        result == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
                        result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
                        result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
                    ? " (not from --tls-ca)"
                    : "");
    }
    default:
        return "TLS error: " + OpenSslWords(error);
    }
}

std::string TlsServer::HandshakeRefusal(const asio::error_code& error, SSL* ssl) const {
    // An error takes precedence; the --tls-peer check runs only after a handshake that succeeded,
    // and an allowed peer leaves the result empty.
    if (error) {
        return FailureWords(error, ssl);
    }
    std::string refused;
    return PeerAllowed(ssl, &refused) ? std::string() : refused;
}
