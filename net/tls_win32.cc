// TLS through SChannel. It is told to validate nothing itself (wine's
// validates almost nothing), so the chain, its anchors and the name are
// checked here with the system's certificate functions.
// In this order: Winsock brings in the base types the others need, and the
// SSPI header asks which of its forms is meant. clang-format would sort them.
// clang-format off
#include <winsock2.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/certificate_name.h"
#include "net/native.h"
#include "net/tls.h"

namespace {

// Received bytes held while they make up a handshake message or a record;
// room for a long certificate chain, and a record is at most 18 KiB.
const std::size_t TLS_INPUT_SIZE = 64 * 1024;

// One record as sent: the most data a record holds (16 KiB) and room for the
// header and trailer SChannel adds (RFC 8446 allows 256 more bytes).
const std::size_t TLS_RECORD_DATA = 16 * 1024;
const std::size_t TLS_RECORD_SIZE = TLS_RECORD_DATA + 1024;

// A trust anchor file larger than this is refused; the system's whole bundle
// is a fraction of it.
const std::size_t CA_FILE_LIMIT = 4 * 1024 * 1024;

// A certificate larger than this in a trust anchor file is skipped; real ones
// are one or two KiB.
const DWORD CERTIFICATE_LIMIT = 64 * 1024;

const DWORD CONTEXT_REQUEST = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                              ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

const char PEM_BEGIN[] = "-----BEGIN CERTIFICATE-----";
const char PEM_END[] = "-----END CERTIFICATE-----";

}  // namespace

struct TlsSession {
    NetSocket sock;
    CredHandle credentials;
    bool hasCredentials;
    CtxtHandle context;
    bool hasContext;
    SecPkgContext_StreamSizes sizes;
    char input[TLS_INPUT_SIZE];    // received bytes: ciphertext, or decrypted data then ciphertext
    std::size_t used;              // bytes in input
    std::size_t plainStart;        // decrypted bytes not yet returned: where they start
    std::size_t plainLength;       // and how many
    std::size_t extraStart;        // ciphertext after the decrypted record
    bool closed;                   // the peer ended TLS
    char output[TLS_RECORD_SIZE];  // one record being sent
    char reason[TLS_REASON_SIZE];  // why the handshake failed, in SChannel's or the system's words
    TlsWatch* watch;               // how the handshake waits for the server; null after it
};

namespace {

// Sends all of data on sock; false on failure.
bool sendAll(NetSocket sock, const char* data, std::size_t length) {
    while (length > 0) {
        long sent = netSend(sock, data, length);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Waits for the server as the handshake's watch says: false, with the
// reason, when the wait ended otherwise than with bytes.
bool awaitServer(TlsSession* session) {
    TlsWatch* watch = session->watch;
    if (watch == nullptr) {
        return true;
    }
    watch->ended =
        netWaitWatching(session->sock, watch->other, watch->seconds, watch->graceSeconds);
    if (watch->ended == NET_WAIT_TIMED_OUT) {
        std::snprintf(session->reason, sizeof session->reason,
                      "the server sent nothing for %d seconds", watch->seconds);
    } else if (watch->ended == NET_WAIT_FAILED) {
        NetError failure;
        netLastError(&failure);
        std::snprintf(session->reason, sizeof session->reason, "%s", failure.text);
    }
    return watch->ended == NET_WAIT_READABLE;
}

// Receives more after what input holds: the count, 0 when the peer closed,
// negative when the receive failed or input is full; what failed in reason.
long receiveMore(TlsSession* session) {
    if (!awaitServer(session)) {
        return -1;
    }
    if (session->used == sizeof session->input) {
        std::snprintf(session->reason, sizeof session->reason, "a handshake message too long");
        return -1;
    }
    long got = netRecv(session->sock, session->input + session->used,
                       sizeof session->input - session->used);
    if (got > 0) {
        session->used += static_cast<std::size_t>(got);
    } else if (got == 0) {
        std::snprintf(session->reason, sizeof session->reason, "the server closed the connection");
    } else {
        NetError error;
        netLastError(&error);
        std::snprintf(session->reason, sizeof session->reason, "%s", error.text);
    }
    return got;
}

// Writes into reason SChannel's words on status, or its number when wine
// has none.
void explainStatus(TlsSession* session, SECURITY_STATUS status) {
    if (systemWords(static_cast<unsigned long>(status), session->reason, sizeof session->reason) ==
        0) {
        std::snprintf(session->reason, sizeof session->reason, "SChannel status 0x%08lx",
                      static_cast<unsigned long>(status));
    }
}

// Sends and frees a token SChannel produced; false when the send failed.
bool sendToken(TlsSession* session, SecBuffer* token) {
    if (token->pvBuffer == nullptr) {
        return true;
    }
    bool sent = sendAll(session->sock, static_cast<const char*>(token->pvBuffer), token->cbBuffer);
    FreeContextBuffer(token->pvBuffer);
    token->pvBuffer = nullptr;
    return sent;
}

// Runs the handshake to its end; false when it failed.
bool handshake(TlsSession* session, const char* serverName) {
    for (;;) {
        SecBuffer in[2] = {
            {static_cast<unsigned long>(session->used), SECBUFFER_TOKEN, session->input},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
        unsigned long attributes;
        SECURITY_STATUS status = InitializeSecurityContextA(
            &session->credentials, session->hasContext ? &session->context : nullptr,
            const_cast<char*>(serverName), CONTEXT_REQUEST, 0, 0,
            session->hasContext ? &inDesc : nullptr, 0, &session->context, &outDesc, &attributes,
            nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (receiveMore(session) <= 0) {
                return false;
            }
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            if (out[0].pvBuffer != nullptr) {
                FreeContextBuffer(out[0].pvBuffer);
            }
            explainStatus(session, status);
            return false;
        }
        session->hasContext = true;
        if (!sendToken(session, &out[0])) {
            return false;
        }
        // What followed the messages just taken waits for the next step.
        std::size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        std::memmove(session->input, session->input + session->used - extra, extra);
        session->used = extra;
        if (status == SEC_E_OK) {
            return true;
        }
        if (extra == 0 && receiveMore(session) <= 0) {
            return false;
        }
    }
}

// The certificates of a PEM file added to store (which may be null, to
// count them only); their count, 0 when the file could not be read.
int addAnchors(const char* caFile, HCERTSTORE store) {
    std::FILE* file = std::fopen(caFile, "rb");
    if (file == nullptr) {
        return 0;
    }
    char* text = static_cast<char*>(std::malloc(CA_FILE_LIMIT + 1));
    BYTE* der = static_cast<BYTE*>(std::malloc(CERTIFICATE_LIMIT));
    std::size_t length = text != nullptr ? std::fread(text, 1, CA_FILE_LIMIT + 1, file) : 0;
    std::fclose(file);
    int added = 0;
    bool readable = der != nullptr && length > 0 && length <= CA_FILE_LIMIT;
    if (readable) {
        text[length] = '\0';
    }
    for (char* begin = readable ? std::strstr(text, PEM_BEGIN) : nullptr; begin != nullptr;
         begin = std::strstr(begin + 1, PEM_BEGIN)) {
        char* end = std::strstr(begin, PEM_END);
        if (end == nullptr) {
            break;
        }
        DWORD pemLength = static_cast<DWORD>(end + sizeof PEM_END - 1 - begin);
        DWORD derLength = CERTIFICATE_LIMIT;
        if (!CryptStringToBinaryA(begin, pemLength, CRYPT_STRING_BASE64HEADER, der, &derLength,
                                  nullptr, nullptr)) {
            continue;
        }
        const CERT_CONTEXT* certificate =
            CertCreateCertificateContext(X509_ASN_ENCODING, der, derLength);
        if (certificate == nullptr) {
            continue;
        }
        if (store == nullptr ||
            CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_ALWAYS, nullptr)) {
            ++added;
        }
        CertFreeCertificateContext(certificate);
    }
    std::free(text);
    std::free(der);
    return added;
}

// The certificates of a PEM file in a new memory store; null when the file
// could not be read or holds none.
HCERTSTORE loadAnchors(const char* caFile) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (store != nullptr && addAnchors(caFile, store) == 0) {
        CertCloseStore(store, 0);
        return nullptr;
    }
    return store;
}

// Why a chain's trust status refuses it: anchors given, only the root's
// being unknown to the system may be set, and the root must be theirs.
TlsOutcome chainFailure(const CERT_CHAIN_CONTEXT* chain, const CERT_CONTEXT* leaf,
                        HCERTSTORE anchors) {
    DWORD errors = chain->TrustStatus.dwErrorStatus;
    if (anchors != nullptr) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        const CERT_CONTEXT* found = CertFindCertificateInStore(anchors, X509_ASN_ENCODING, 0,
                                                               CERT_FIND_EXISTING, root, nullptr);
        if (found == nullptr) {
            return TLS_UNTRUSTED;
        }
        CertFreeCertificateContext(found);
        errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    }
    const DWORD timeErrors = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
    if ((errors & ~timeErrors) != 0) {
        return TLS_UNTRUSTED;
    }
    if (errors != 0) {
        return CertVerifyTimeValidity(nullptr, leaf->pCertInfo) < 0 ? TLS_NOT_YET_VALID
                                                                    : TLS_EXPIRED;
    }
    return TLS_UP;
}

// The system's rules for a server's chain, beyond trust (its key usage);
// with anchors given, a root unknown to the system is theirs.
bool passesSslPolicy(const CERT_CHAIN_CONTEXT* chain, HCERTSTORE anchors) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra;
    std::memset(&extra, 0, sizeof extra);
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    CERT_CHAIN_POLICY_PARA para;
    std::memset(&para, 0, sizeof para);
    para.cbSize = sizeof para;
    para.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS status;
    std::memset(&status, 0, sizeof status);
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status)) {
        return false;
    }
    return status.dwError == 0 ||
           (anchors != nullptr && status.dwError == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
}

// One subject alternative name as ASCII; false when it is longer than a
// DNS name may be or holds anything else.
bool asciiName(const wchar_t* wide, char* name, std::size_t size, std::size_t* length) {
    std::size_t count = 0;
    for (; wide[count] != L'\0'; ++count) {
        if (count + 1 == size || wide[count] > 0x7e) {
            return false;
        }
        name[count] = static_cast<char>(wide[count]);
    }
    *length = count;
    return true;
}

// True when the leaf's subject alternative names name peer.
bool namesPeer(const CERT_CONTEXT* leaf, const TlsPeer* peer) {
    const CERT_INFO* info = leaf->pCertInfo;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (extension == nullptr ||
        !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
        return false;
    }
    // The longest DNS name, 253 characters, and its NUL.
    const std::size_t DNS_NAME_SIZE = 254;
    bool matches = false;
    for (DWORD i = 0; i < names->cAltEntry && !matches; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        char name[DNS_NAME_SIZE];
        std::size_t length;
        if (peer->name == nullptr) {
            matches = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
                      certificateAddressMatches(entry.IPAddress.pbData, entry.IPAddress.cbData,
                                                peer->address);
        } else {
            matches = entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME &&
                      asciiName(entry.pwszDNSName, name, sizeof name, &length) &&
                      certificateNameMatches(name, length, peer->name);
        }
    }
    LocalFree(names);
    return matches;
}

// Verifies the server's certificate on an established session.
TlsOutcome verify(TlsSession* session, const TlsPeer* peer, const char* caFile) {
    HCERTSTORE anchors = nullptr;
    if (caFile != nullptr && (anchors = loadAnchors(caFile)) == nullptr) {
        return TLS_NO_ANCHORS;
    }
    const CERT_CONTEXT* leaf = nullptr;
    HCERTSTORE collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    TlsOutcome outcome = TLS_HANDSHAKE_FAILED;
    if (collection != nullptr &&
        QueryContextAttributesA(&session->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &leaf) ==
            SEC_E_OK &&
        CertAddStoreToCollection(collection, leaf->hCertStore, 0, 0) &&
        (anchors == nullptr || CertAddStoreToCollection(collection, anchors, 0, 0))) {
        LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
        CERT_CHAIN_PARA para;
        std::memset(&para, 0, sizeof para);
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
        if (CertGetCertificateChain(nullptr, leaf, nullptr, collection, &para, 0, nullptr,
                                    &chain)) {
            outcome = chainFailure(chain, leaf, anchors);
        }
    }
    if (outcome == TLS_UP && !passesSslPolicy(chain, anchors)) {
        outcome = TLS_UNTRUSTED;
    }
    if (outcome == TLS_UP && !namesPeer(leaf, peer)) {
        outcome = TLS_WRONG_NAME;
    }
    if (chain != nullptr) {
        CertFreeCertificateChain(chain);
    }
    if (leaf != nullptr) {
        CertFreeCertificateContext(leaf);
    }
    if (collection != nullptr) {
        CertCloseStore(collection, 0);
    }
    if (anchors != nullptr) {
        CertCloseStore(anchors, 0);
    }
    return outcome;
}

// Frees what the session holds, itself included.
void freeSession(TlsSession* session) {
    if (session->hasContext) {
        DeleteSecurityContext(&session->context);
    }
    if (session->hasCredentials) {
        FreeCredentialsHandle(&session->credentials);
    }
    delete session;
}

// Starts the session's handshake and verification on its socket.
TlsOutcome establish(TlsSession* session, const TlsPeer* peer, const char* caFile) {
    SCHANNEL_CRED settings;
    std::memset(&settings, 0, sizeof settings);
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    // This form of the settings offers TLS 1.3 nowhere; 1.2 is the floor.
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &settings, nullptr, nullptr, &session->credentials,
                                  nullptr) != SEC_E_OK) {
        return TLS_HANDSHAKE_FAILED;
    }
    session->hasCredentials = true;
    // The server's name for SNI; an address is not sent.
    if (!handshake(session, peer->name)) {
        return TLS_HANDSHAKE_FAILED;
    }
    if (QueryContextAttributesA(&session->context, SECPKG_ATTR_STREAM_SIZES, &session->sizes) !=
            SEC_E_OK ||
        session->sizes.cbHeader + session->sizes.cbTrailer > TLS_RECORD_SIZE - TLS_RECORD_DATA) {
        return TLS_HANDSHAKE_FAILED;
    }
    return verify(session, peer, caFile);
}

// Decrypts the next record in input; SEC_E_OK with plainStart, plainLength
// and extraStart set, or why not.
SECURITY_STATUS decryptRecord(TlsSession* session) {
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(session->used), SECBUFFER_DATA, session->input},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = DecryptMessage(&session->context, &desc, 0, nullptr);
    if (status != SEC_E_OK) {
        return status;
    }
    session->plainLength = 0;
    session->extraStart = session->used;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA) {
            session->plainStart =
                static_cast<std::size_t>(static_cast<char*>(buffer.pvBuffer) - session->input);
            session->plainLength = buffer.cbBuffer;
        } else if (buffer.BufferType == SECBUFFER_EXTRA) {
            session->extraStart = session->used - buffer.cbBuffer;
        }
    }
    return SEC_E_OK;
}

}  // namespace

int tlsCountAnchors(const char* caFile) {
    return addAnchors(caFile, nullptr);
}

TlsOutcome tlsStart(NetSocket sock, const TlsPeer* peer, const char* caFile, TlsSession** session,
                    char* reason, TlsWatch* watch) {
    reason[0] = '\0';
    watch->ended = NET_WAIT_READABLE;
    TlsSession* started = new (std::nothrow) TlsSession;
    if (started == nullptr) {
        return TLS_HANDSHAKE_FAILED;
    }
    started->reason[0] = '\0';
    started->watch = watch;
    started->sock = sock;
    started->hasCredentials = false;
    started->hasContext = false;
    started->used = 0;
    started->plainLength = 0;
    started->extraStart = 0;
    started->closed = false;
    TlsOutcome outcome = establish(started, peer, caFile);
    if (outcome != TLS_UP) {
        std::snprintf(reason, TLS_REASON_SIZE, "%s", started->reason);
        freeSession(started);
        return outcome;
    }
    started->watch = nullptr;
    *session = started;
    return TLS_UP;
}

long tlsRecv(TlsSession* session, char* buffer, std::size_t size) {
    for (;;) {
        if (session->plainLength > 0) {
            std::size_t count = size < session->plainLength ? size : session->plainLength;
            std::memcpy(buffer, session->input + session->plainStart, count);
            session->plainStart += count;
            session->plainLength -= count;
            return static_cast<long>(count);
        }
        if (session->closed) {
            return 0;
        }
        // The record's data is all returned: what followed it comes next.
        std::size_t extra = session->used - session->extraStart;
        std::memmove(session->input, session->input + session->extraStart, extra);
        session->used = extra;
        session->extraStart = 0;
        SECURITY_STATUS status =
            session->used > 0 ? decryptRecord(session) : SEC_E_INCOMPLETE_MESSAGE;
        if (status == SEC_I_CONTEXT_EXPIRED) {
            session->closed = true;
        } else if (status == SEC_E_INCOMPLETE_MESSAGE) {
            // A server that closes without TLS's closing message has ended,
            // as most do after QUIT; POP3 ends its own messages.
            long got = receiveMore(session);
            if (got <= 0) {
                return got;
            }
        } else if (status != SEC_E_OK) {
            // A record that does not decrypt fails no socket call: say so.
            WSASetLastError(WSAECONNABORTED);
            return -1;
        }
    }
}

bool tlsHasBuffered(const TlsSession* session) {
    return session->plainLength > 0 || session->closed || session->used > session->extraStart;
}

long tlsSend(TlsSession* session, const char* data, std::size_t size) {
    const SecPkgContext_StreamSizes& sizes = session->sizes;
    std::size_t count = size < TLS_RECORD_DATA ? size : TLS_RECORD_DATA;
    if (count > sizes.cbMaximumMessage) {
        count = sizes.cbMaximumMessage;
    }
    char* record = session->output;
    std::memcpy(record + sizes.cbHeader, data, count);
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
        {static_cast<unsigned long>(count), SECBUFFER_DATA, record + sizes.cbHeader},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + count},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&session->context, 0, &desc, 0) != SEC_E_OK) {
        WSASetLastError(WSAECONNABORTED);
        return -1;
    }
    std::size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    return sendAll(session->sock, record, length) ? static_cast<long>(count) : -1;
}

void tlsEnd(TlsSession* session) {
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer control[1] = {{sizeof shutdown, SECBUFFER_TOKEN, &shutdown}};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, control};
    if (ApplyControlToken(&session->context, &controlDesc) == SEC_E_OK) {
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
        unsigned long attributes;
        SECURITY_STATUS status = InitializeSecurityContextA(
            &session->credentials, &session->context, nullptr, CONTEXT_REQUEST, 0, 0, nullptr, 0,
            nullptr, &outDesc, &attributes, nullptr);
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
            sendToken(session, &out[0]);
        } else if (out[0].pvBuffer != nullptr) {
            FreeContextBuffer(out[0].pvBuffer);
        }
    }
    freeSession(session);
}
