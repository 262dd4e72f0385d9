/*
 * Maps a numeric address to the key it is counted under. IPv6 addresses collapse to their /64
 * prefix in upper case, with any zone kept. IPv4-mapped addresses become dotted IPv4. Anything
 * else stays as given, including text that does not parse. shown() adds that key to log text only
 * when the key is a prefix.
 */
#include "discovery/PeerSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}
}  // namespace

std::string PeerSource::of(const std::string& address) {
    // Text without a colon (IPv4 or a name) is returned unchanged, without parsing.
    if (address.find(':') == std::string::npos) return address;
    const size_t percent = address.find('%');
    const std::string numeric = address.substr(0, percent);
    in6_addr bytes{};
    if (::inet_pton(AF_INET6, numeric.c_str(), &bytes) != 1) return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&bytes)) {
        in_addr v4{};
        std::memcpy(&v4, bytes.s6_addr + 12, sizeof v4);
        return ::inet_ntop(AF_INET, &v4, text, sizeof text) ? std::string(text) : address;
    }
    // Bytes 8 to 15 are zeroed (64/8 = 8): 2001:db8:1:2::5 becomes 2001:DB8:1:2::/64.
    std::memset(bytes.s6_addr + ipv6PrefixBits / 8, 0, sizeof bytes.s6_addr - ipv6PrefixBits / 8);
    if (!::inet_ntop(AF_INET6, &bytes, text, sizeof text)) return address;
    std::string source = upper(text) + "/" + std::to_string(ipv6PrefixBits);
    // The zone is upper-cased too: "%eth0" becomes "%ETH0".
    if (percent != std::string::npos) source += upper(address.substr(percent));
    return source;
}

std::string PeerSource::shown(const std::string& address) {
    const std::string source = of(address);
    return source.find('/') == std::string::npos ? address : address + " (" + source + ")";
}
