#include "net/certificate_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct NameCase {
    std::string pattern;  // as the certificate holds it, NULs included
    const char* host;
    bool matches;
};

const NameCase NAME_CASES[] = {
    {"pop.example.net", "pop.example.net", true},
    {"POP.Example.NET", "pop.example.net", true},
    {"pop.example.net", "POP.EXAMPLE.NET", true},
    {"pop.example.net.", "pop.example.net", true},
    {"pop.example.net", "pop.example.net.", true},
    {"localhost", "localhost", true},
    {"pop.example.net", "imap.example.net", false},
    {"pop.example.net", "pop.example.ne", false},
    {"pop.example.ne", "pop.example.net", false},
    {"example.net", "pop.example.net", false},
    {"pop.example.net", "example.net", false},
    {"", "pop.example.net", false},
    {".", "pop.example.net", false},
    {"pop.example.net", "", false},
    {std::string("pop.example.net\0.evil.org", 25), "pop.example.net", false},
    {std::string("pop.example.net\0", 16), "pop.example.net", false},
    {"p\xc3\xb6p.example.net", "p\xc3\xb6p.example.net", false},
    {"*.example.net", "pop.example.net", true},
    {"*.Example.Net", "POP.example.net", true},
    {"*.example.net", "example.net", false},
    {"*.example.net", ".example.net", false},
    {"*.example.net", "a.pop.example.net", false},
    {"*.example.net", "popexample.net", false},
    {"*.net", "example.net", false},
    {"*.", "example.", false},
    {"*", "localhost", false},
    {"p*.example.net", "pop.example.net", false},
    {"*pop.example.net", "pop.example.net", false},
    {"pop.*.net", "pop.example.net", false},
    {"*.*.net", "pop.example.net", false},
};

TEST(CertificateName, MatchesDnsNamesWithOneLeftmostWildcardAtMost) {
    for (const NameCase& c : NAME_CASES) {
        EXPECT_EQ(certificateNameMatches(c.pattern.data(), c.pattern.size(), c.host), c.matches)
            << '"' << c.pattern << "\" for " << c.host;
    }
}

TEST(CertificateName, MatchesAnIpv4AddressByItsFourBytes) {
    const unsigned char loopback[] = {127, 0, 0, 1};
    const unsigned char ipv6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    uint32_t address;  // network byte order: the bytes as they travel
    std::memcpy(&address, loopback, sizeof address);
    EXPECT_TRUE(certificateAddressMatches(loopback, 4, address));
    EXPECT_FALSE(certificateAddressMatches(loopback, 3, address));
    EXPECT_FALSE(certificateAddressMatches(ipv6, 16, address));
    const unsigned char other[] = {127, 0, 0, 2};
    EXPECT_FALSE(certificateAddressMatches(other, 4, address));
    const unsigned char reversed[] = {1, 0, 0, 127};
    EXPECT_FALSE(certificateAddressMatches(reversed, 4, address));
}

}  // namespace
