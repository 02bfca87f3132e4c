// The host parsing of the URL parser: IPv4 and IPv6 addresses, the code
// points a host may not hold, and the punycode check of "xn--" labels.
#ifndef VESKA_NAMING_URL_HOST_H_
#define VESKA_NAMING_URL_HOST_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska::naming {

// The code points no host may hold, and those no domain may hold either.
bool is_forbidden_host(unsigned char c);
bool is_forbidden_domain(unsigned char c);

// A domain whose last label is a number is an IPv4 address (or fails).
bool ends_in_number(std::string_view domain);
// The address, or nullopt when it is no valid IPv4 address.
std::optional<std::uint32_t> parse_ipv4(std::string_view domain);
void append_ipv4(std::string& out, std::uint32_t address);

using Ipv6 = std::array<std::uint16_t, 8>;
// The text between "[" and "]"; nullopt when it is no valid IPv6 address.
std::optional<Ipv6> parse_ipv6(std::string_view in);
// Serialised: lower-case hex, the first longest run of zeros as "::".
void append_ipv6(std::string& out, const Ipv6& address);

void append_decimal(std::string& out, std::uint32_t value);

// What a punycode label (after "xn--") amounts to here: malformed (the host
// fails, as in every browser), or well-formed, whose validity needs the
// Unicode tables (unsupported). Overflowing numbers count as well-formed:
// where the limit lies differs between implementations.
enum class Punycode { kMalformed, kWellFormed };
Punycode check_punycode(std::string_view label);

}  // namespace veska::naming
#endif  // VESKA_NAMING_URL_HOST_H_
