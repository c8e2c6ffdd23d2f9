// TLS through OpenSSL: its verification does the chain and, given the
// expected name or address, the name check.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include "net/tls.h"

struct TlsSession {
    SSL_CTX* context;
    SSL* ssl;
};

namespace {

// The verification results that name their own reason; any other is an untrusted chain.
struct VerifyReason {
    long result;
    TlsOutcome outcome;
};
const VerifyReason VERIFY_REASONS[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, TLS_EXPIRED},
    {X509_V_ERR_CERT_NOT_YET_VALID, TLS_NOT_YET_VALID},
    {X509_V_ERR_HOSTNAME_MISMATCH, TLS_WRONG_NAME},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, TLS_WRONG_NAME},
};

// Why a handshake failed, from the verification's result: none means the
// handshake itself failed.
TlsOutcome failureOf(long verifyResult) {
    if (verifyResult == X509_V_OK) {
        return TLS_HANDSHAKE_FAILED;
    }
    for (const VerifyReason& reason : VERIFY_REASONS) {
        if (reason.result == verifyResult) {
            return reason.outcome;
        }
    }
    return TLS_UNTRUSTED;
}

// Makes verification require peer's name or address in the certificate's
// subject alternative names, as clients do today; names the server by SNI.
bool expectPeer(SSL* ssl, const TlsPeer* peer) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (peer->name == nullptr) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&peer->address);
        return X509_VERIFY_PARAM_set1_ip(param, bytes, sizeof peer->address) == 1;
    }
    return SSL_set_tlsext_host_name(ssl, peer->name) == 1 &&
           X509_VERIFY_PARAM_set1_host(param, peer->name, 0) == 1;
}

// A client context that verifies against caFile's anchors or the system's;
// null when they could not be loaded.
SSL_CTX* newContext(const char* caFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // POP3 ends its own messages; a server that closes without TLS's
    // closing message has ended, as most do after QUIT.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    int loaded = caFile != nullptr ? SSL_CTX_load_verify_locations(context, caFile, nullptr)
                                   : SSL_CTX_set_default_verify_paths(context);
    if (loaded != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

// Writes into reason OpenSSL's words on why loading the anchors failed, or
// the system's for a file that could not be read.
void explainAnchors(char* reason) {
    unsigned long queued = ERR_peek_last_error();
    const char* words = queued != 0 ? ERR_reason_error_string(queued) : nullptr;
    std::snprintf(reason, TLS_REASON_SIZE, "%s", words != nullptr ? words : "");
}

// Writes into reason why SSL_connect on ssl returned result, with errno as
// it left it: the verification's words, OpenSSL's, or the system's.
void explainHandshake(SSL* ssl, int result, int systemError, char* reason) {
    long verified = SSL_get_verify_result(ssl);
    int error = SSL_get_error(ssl, result);
    unsigned long queued = ERR_peek_last_error();
    NetError failure;
    const char* words = "";
    if (verified != X509_V_OK) {
        words = X509_verify_cert_error_string(verified);
    } else if (error == SSL_ERROR_SSL && queued != 0 && ERR_reason_error_string(queued)) {
        words = ERR_reason_error_string(queued);
    } else if (systemError != 0) {
        errno = systemError;
        netLastError(&failure);
        words = failure.text;
    } else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
        words = "the server closed the connection";
    }
    std::snprintf(reason, TLS_REASON_SIZE, "%s", words);
}

// Called by the socket BIO around each of its operations: before a receive
// it waits as the watch in its argument says, and fails the receive when
// that wait ends otherwise than with bytes.
long waitBeforeReceive(BIO* bio, int operation, const char*, std::size_t, int, long, int result,
                       std::size_t*) {
    if (operation != BIO_CB_READ) {
        return result;
    }
    TlsWatch* watch = reinterpret_cast<TlsWatch*>(BIO_get_callback_arg(bio));
    watch->ended = netWaitWatching(static_cast<NetSocket>(BIO_get_fd(bio, nullptr)), watch->other,
                                   watch->seconds, watch->graceSeconds);
    return watch->ended == NET_WAIT_READABLE ? result : -1;
}

// The words on a wait for the server that did not end with bytes.
void explainWait(const TlsWatch* watch, char* reason) {
    if (watch->ended == NET_WAIT_TIMED_OUT) {
        std::snprintf(reason, TLS_REASON_SIZE, "the server sent nothing for %d seconds",
                      watch->seconds);
    } else if (watch->ended == NET_WAIT_FAILED) {
        NetError failure;
        netLastError(&failure);
        std::snprintf(reason, TLS_REASON_SIZE, "%s", failure.text);
    }
}

// An int count for OpenSSL's calls.
int clampedSize(std::size_t size) {
    return size < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(size) : INT_MAX;
}

}  // namespace

int tlsCountAnchors(const char* caFile) {
    // Read as the handshake's own loading reads it, which takes every
    // certificate of the file and skips keys and other blocks.
    BIO* file = BIO_new_file(caFile, "r");
    if (file == nullptr) {
        return 0;
    }
    STACK_OF(X509_INFO)* blocks = PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
    BIO_free(file);
    int certificates = 0;
    for (int i = 0; blocks != nullptr && i < sk_X509_INFO_num(blocks); ++i) {
        certificates += sk_X509_INFO_value(blocks, i)->x509 != nullptr ? 1 : 0;
    }
    sk_X509_INFO_pop_free(blocks, X509_INFO_free);
    ERR_clear_error();
    return certificates;
}

TlsOutcome tlsStart(NetSocket sock, const TlsPeer* peer, const char* caFile, TlsSession** session,
                    char* reason, TlsWatch* watch) {
    ERR_clear_error();
    reason[0] = '\0';
    watch->ended = NET_WAIT_READABLE;
    SSL_CTX* context = newContext(caFile);
    if (context == nullptr) {
        explainAnchors(reason);
        ERR_clear_error();
        return TLS_NO_ANCHORS;
    }
    SSL* ssl = SSL_new(context);
    TlsOutcome outcome = TLS_HANDSHAKE_FAILED;
    if (ssl != nullptr && expectPeer(ssl, peer) && SSL_set_fd(ssl, static_cast<int>(sock)) == 1) {
        BIO* socket = SSL_get_rbio(ssl);
        BIO_set_callback_arg(socket, reinterpret_cast<char*>(watch));
        BIO_set_callback_ex(socket, waitBeforeReceive);
        errno = 0;
        int result = SSL_connect(ssl);
        int systemError = errno;
        BIO_set_callback_ex(socket, nullptr);
        outcome = result == 1 ? TLS_UP : failureOf(SSL_get_verify_result(ssl));
        if (outcome != TLS_UP && watch->ended != NET_WAIT_READABLE) {
            explainWait(watch, reason);
        } else if (outcome != TLS_UP) {
            explainHandshake(ssl, result, systemError, reason);
        }
    }
    *session = outcome == TLS_UP ? new (std::nothrow) TlsSession{context, ssl} : nullptr;
    if (*session == nullptr) {
        SSL_free(ssl);
        SSL_CTX_free(context);
        ERR_clear_error();
        return outcome == TLS_UP ? TLS_HANDSHAKE_FAILED : outcome;
    }
    return TLS_UP;
}

long tlsRecv(TlsSession* session, char* buffer, std::size_t size) {
    int got = SSL_read(session->ssl, buffer, clampedSize(size));
    if (got > 0) {
        return got;
    }
    int error = SSL_get_error(session->ssl, got);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    // A failed or timed-out receive leaves errno as it said; broken TLS
    // says nothing there.
    if (error == SSL_ERROR_SSL) {
        errno = EPROTO;
    }
    return -1;
}

bool tlsHasBuffered(const TlsSession* session) {
    return SSL_has_pending(session->ssl) == 1;
}

long tlsSend(TlsSession* session, const char* data, std::size_t size) {
    int sent = SSL_write(session->ssl, data, clampedSize(size));
    if (sent > 0) {
        return sent;
    }
    if (SSL_get_error(session->ssl, sent) == SSL_ERROR_SSL) {
        errno = EPROTO;
    }
    ERR_clear_error();
    return -1;
}

void tlsEnd(TlsSession* session) {
    SSL_shutdown(session->ssl);
    ERR_clear_error();
    SSL_free(session->ssl);
    SSL_CTX_free(session->context);
    delete session;
}
