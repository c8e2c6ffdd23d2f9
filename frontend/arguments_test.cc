#include "frontend/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "relay/proxy_config.h"

namespace {

struct ArgumentsCase {
    std::vector<const char*> arguments;  // after the program name
    int code;
    uint32_t remoteAddress;  // host byte order, when code is 0
    uint16_t remotePort;
    uint32_t localAddress;
    uint16_t localPort;
    bool mimeDefusing = false;
    bool quiet = false;
    ServerSecurity security = SERVER_PLAIN;
    const char* caFile = nullptr;
};

// A CA file that holds one certificate, written by the test (see AnchorFile).
const char READABLE_FILE[] = "anchor_for_arguments_test.pem";

const char ANCHOR_PEM[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBoDCCAUegAwIBAgIUadwCNJKFIWDKIV15owe/cw4NL1UwCgYIKoZIzj0EAwIw\n"
    "JTEjMCEGA1UEAwwaVm9zc21hcmVsIHVuaXQgdGVzdCBhbmNob3IwIBcNMjYxMjEz\n"
    "MDgwNTAwWhgPMjEyNjExMTkwODA1MDBaMCUxIzAhBgNVBAMMGlZvc3NtYXJlbCB1\n"
    "bml0IHRlc3QgYW5jaG9yMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAENbz9gc8Q\n"
    "Qg5kADluvkHCDUsJCmues7Z+xrI20QaJ9O1raglVq8QgqBBw38+mtKF75g0Y7asU\n"
    "Pf3SHVGvH1b6cqNTMFEwHQYDVR0OBBYEFGy2KX3zmYmBQWwstgjvF+M8sm7eMB8G\n"
    "A1UdIwQYMBaAFGy2KX3zmYmBQWwstgjvF+M8sm7eMA8GA1UdEwEB/wQFMAMBAf8w\n"
    "CgYIKoZIzj0EAwIDRwAwRAIgPLwKFXd/HNbDjeg2w0edNK3KiASlOgRNzTR8Sian\n"
    "bLgCIHKVy6E4kQNb6CO9iLLHj+k9uQ01Bo01jrf6HxqdAi5s\n"
    "-----END CERTIFICATE-----\n";

// Writes READABLE_FILE for the cases and removes it after them.
struct AnchorFile {
    AnchorFile() {
        std::FILE* file = std::fopen(READABLE_FILE, "wb");
        if (file != nullptr) {
            std::fputs(ANCHOR_PEM, file);
            std::fclose(file);
        }
    }
    ~AnchorFile() { std::remove(READABLE_FILE); }
};

const ArgumentsCase ARGUMENT_CASES[] = {
    {{}, 1, 0, 0, 0, 0},
    {{"192.0.2.7"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1", "120", "x"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "110"}, 0, 0xc0000207, 110, 0, 110},
    {{"192.0.2.7", "110abc"}, 0, 0xc0000207, 110, 0, 110},
    {{"192.0.2.7", "65535"}, 0, 0xc0000207, 65535, 0, 110},
    {{"192.0.2.7", "1"}, 0, 0xc0000207, 1, 0, 110},
    {{"192.0.2.7", "00110"}, 0, 0xc0000207, 110, 0, 110},
    {{"192.0.2.7", "65536"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "65646"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "0"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "0abc"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "99999999999999999999110"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "pop3"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", ""}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1", "120"}, 0, 0xc0000207, 110, 0x7f000001, 120},
    {{"192.0.2.7", "110", "127.0.0.1", "0"}, 5, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1", "99999"}, 5, 0, 0, 0, 0},
    {{"192.0.2.7", "99999", "127.0.0.1", "99999"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1", "x"}, 5, 0, 0, 0, 0},
    {{"localhost", "110", "localhost", "1110"}, 0, 0x7f000001, 110, 0x7f000001, 1110},
    {{"1.2.3.x", "110"}, 2, 0, 0, 0, 0},
    {{"999.0.0.1", "110"}, 2, 0, 0, 0, 0},
    {{"4host", "110"}, 2, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "127.0.0.1x", "120"}, 4, 0, 0, 0, 0},
    {{"192.0.2.7", "pop3", "999.0.0.1", "x"}, 3, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "999.0.0.1", "x"}, 4, 0, 0, 0, 0},
    {{"--mime", "192.0.2.7", "110"}, 0, 0xc0000207, 110, 0, 110, true},
    {{"--mime", "192.0.2.7", "110", "127.0.0.1", "120"}, 0, 0xc0000207, 110, 0x7f000001, 120, true},
    {{"--mime", "--mime", "192.0.2.7", "110"}, 0, 0xc0000207, 110, 0, 110, true},
    {{"--mime"}, 1, 0, 0, 0, 0},
    {{"--mime", "192.0.2.7", "110", "127.0.0.1"}, 1, 0, 0, 0, 0},
    {{"--mime", "192.0.2.7", "pop3"}, 3, 0, 0, 0, 0},
    {{"--MIME", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"--", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "--mime"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "--mime", "127.0.0.1", "120"}, 3, 0, 0, 0, 0},
    {{"-mime", "110"}, 2, 0, 0, 0, 0},
    {{"--quiet", "192.0.2.7", "110"}, 0, 0xc0000207, 110, 0, 110, false, true},
    {{"--quiet", "--mime", "192.0.2.7", "110"}, 0, 0xc0000207, 110, 0, 110, true, true},
    {{"--mime", "--quiet", "192.0.2.7", "110", "127.0.0.1", "120"},
     0,
     0xc0000207,
     110,
     0x7f000001,
     120,
     true,
     true},
    {{"--quiet"}, 1, 0, 0, 0, 0},
    {{"192.0.2.7", "110", "--quiet"}, 1, 0, 0, 0, 0},
    {{"--quiet", "192.0.2.7", "110", "127.0.0.1", "x"}, 5, 0, 0, 0, 0},
    {{"--help"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"-h"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"/?"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"--version"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"--mime", "--help", "192.0.2.7", "110"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"--version", "--unknown"}, ARGUMENTS_ANSWERED, 0, 0, 0, 0},
    {{"--unknown", "--version"}, 1, 0, 0, 0, 0},
    {{"--Help"}, 1, 0, 0, 0, 0},
    {{"--help=all"}, 1, 0, 0, 0, 0},
    {{"-h", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"/?", "110"}, 2, 0, 0, 0, 0},
    {{"-?"}, 1, 0, 0, 0, 0},
    {{"--tls", "192.0.2.7", "995"}, 0, 0xc0000207, 995, 0, 110, false, false, SERVER_TLS},
    {{"--starttls", "--mime", "--ca-file", READABLE_FILE, "192.0.2.7", "110"},
     0,
     0xc0000207,
     110,
     0,
     110,
     true,
     false,
     SERVER_STARTTLS,
     READABLE_FILE},
    {{"--ca-file", "a.pem", "--tls", "--tls", "--ca-file", READABLE_FILE, "192.0.2.7", "995"},
     0,
     0xc0000207,
     995,
     0,
     110,
     false,
     false,
     SERVER_TLS,
     READABLE_FILE},
    {{"--tls", "--ca-file", "no-such-ca.pem", "192.0.2.7", "995"}, 1, 0, 0, 0, 0},
    {{"--tls", "--ca-file", "/dev/null", "192.0.2.7", "995"}, 1, 0, 0, 0, 0},
    {{"--tls", "--starttls", "192.0.2.7", "995"}, 1, 0, 0, 0, 0},
    {{"--starttls", "--tls", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"--ca-file", "ca.pem", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"--ca-file", "--tls", "192.0.2.7", "110"}, 1, 0, 0, 0, 0},
    {{"--tls", "--ca-file"}, 1, 0, 0, 0, 0},
    {{"--tls", "192.0.2.7", "995", "127.0.0.1", "--ca-file"}, 5, 0, 0, 0, 0},
};

TEST(ParseArguments, FillsTheConfigurationOrNamesTheFirstFault) {
    AnchorFile anchor;
    for (const ArgumentsCase& c : ARGUMENT_CASES) {
        std::vector<char*> vector = {const_cast<char*>("vossmarel")};
        for (const char* argument : c.arguments) {
            vector.push_back(const_cast<char*>(argument));
        }
        proxyConfig = ProxyConfig{};
        int code = parseArguments(static_cast<int>(vector.size()), vector.data());
        std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
        for (std::size_t i = 1; i < c.arguments.size(); ++i) {
            label = label + " " + c.arguments[i];
        }
        ASSERT_EQ(code, c.code) << label;
        if (code != 0) {
            continue;
        }
        EXPECT_EQ(netNetToHostLong(proxyConfig.remoteAddr.address), c.remoteAddress) << label;
        EXPECT_EQ(proxyConfig.remoteAddr.port, netHostToNetShort(c.remotePort)) << label;
        EXPECT_EQ(proxyConfig.localAddr, c.localAddress) << label;
        EXPECT_EQ(proxyConfig.localPort, c.localPort) << label;
        EXPECT_EQ(proxyConfig.mimeDefusing, c.mimeDefusing) << label;
        EXPECT_EQ(proxyConfig.quiet, c.quiet) << label;
        EXPECT_EQ(proxyConfig.security, c.security) << label;
        EXPECT_STREQ(proxyConfig.caFile, c.caFile) << label;
    }
}

// The certificate is checked against the remote host as given: a name, or
// for dotted text the address alone.
TEST(ParseArguments, KeepsTheRemoteHostAsGivenOnlyWhenItIsAName) {
    const char* byName[] = {"vossmarel", "--tls", "localhost", "995"};
    ASSERT_EQ(parseArguments(4, const_cast<char**>(byName)), 0);
    EXPECT_STREQ(proxyConfig.remoteName, "localhost");
    const char* byAddress[] = {"vossmarel", "--tls", "127.1", "995"};
    ASSERT_EQ(parseArguments(4, const_cast<char**>(byAddress)), 0);
    EXPECT_EQ(proxyConfig.remoteName, nullptr);
    EXPECT_EQ(netNetToHostLong(proxyConfig.remoteAddr.address), 0x7f000001u);
}

// --clients takes digits alone, from 1 to 64; 0 in the configuration means
// the option was not given.
TEST(ParseArguments, TakesTheSessionsAtOnceFromOneToTheLimit) {
    const struct {
        const char* value;
        int code;
        int clients;
    } cases[] = {{"1", 0, 1}, {"8", 0, 8},  {"064", 0, 64}, {"64", 0, 64},
                 {"0", 1, 0}, {"65", 1, 0}, {"-2", 1, 0},   {"8x", 1, 0},
                 {"", 1, 0},  {"+8", 1, 0}, {" 8", 1, 0},   {"4294967304", 1, 0}};
    for (const auto& c : cases) {
        const char* arguments[] = {"vossmarel", "--clients", c.value, "192.0.2.7", "110"};
        proxyConfig = ProxyConfig{};
        EXPECT_EQ(parseArguments(5, const_cast<char**>(arguments)), c.code) << c.value;
        EXPECT_EQ(proxyConfig.clients, c.clients) << c.value;
    }
    const char* without[] = {"vossmarel", "192.0.2.7", "110"};
    ASSERT_EQ(parseArguments(3, const_cast<char**>(without)), 0);
    EXPECT_EQ(proxyConfig.clients, 0);
}

}  // namespace
