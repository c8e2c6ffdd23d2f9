// Whether a certificate's subject alternative name names the server: the
// check SChannel leaves to its caller.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the DNS name pattern (length bytes) names host: equal ignoring
// ASCII case and a trailing dot, or "*." and a name of two labels or more
// that names all of host but its first label. No other wildcard, no NUL,
// and no byte beyond ASCII ever matches.
bool certificateNameMatches(const char* pattern, std::size_t length, const char* host);

// True when the IP address entry (length bytes) is the IPv4 address, given
// in network byte order.
bool certificateAddressMatches(const unsigned char* entry, std::size_t length, uint32_t address);
