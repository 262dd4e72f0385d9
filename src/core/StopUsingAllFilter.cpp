/*
 * Decides whether a connection matches the stop-using-all filter by trying, in order: empty,
 * rendezvous address, host with a trailing :port, then bare host. A rendezvous address is split at
 * its dash, and both halves are decoded into fixed-size arrays that are compared with the
 * record's.
 */
#include "core/StopUsingAllFilter.h"

#include <array>
#include <cstring>
#include <vector>

#include "foundation/ConnectionEvent.h"
#include "foundation/NexlumeAddress.h"

namespace {
const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool matchesRendezvous(const wxString& filter, const ConnectionEvent& connection) {
    int dash = filter.Find('-');
    std::array<uint8_t, 16> id{};
    std::array<uint8_t, 4> pin{};
    if (!StopUsingAllFilter::decodeBase58(filter.Left(dash), id.data(), id.size()) ||
        !StopUsingAllFilter::decodeBase58(filter.Mid(dash + 1), pin.data(), pin.size()))
        return false;
    return id == connection.nexlumeId && pin == connection.nexlumePin;
}

bool parseWholeDecimal(const wxString& text, long* value) {
    if (text.empty()) return false;
    for (wxUniChar c : text)
        if (c < '0' || c > '9') return false;
    return text.ToLong(value);
}
}  // namespace

bool StopUsingAllFilter::decodeBase58(const wxString& text, uint8_t* out, size_t length) {
    if (text.empty()) return false;
    std::vector<uint8_t> value(length, 0);
    for (wxUniChar c : text) {
        const char* at = c.IsAscii() ? std::strchr(kAlphabet, static_cast<char>(c.GetValue())) : nullptr;
        // The NUL test matters because strchr would find the alphabet's terminator and yield digit
        // 58.
        if (!at || c.GetValue() == 0) return false;
        unsigned carry = static_cast<unsigned>(at - kAlphabet);
        // Multiplies the big-endian number by 58 and adds the digit, carrying toward the first
        // byte. For example, "21" (digits 1 and 0) gives 1*58+0 = 58 in the last byte.
        for (size_t i = length; i-- > 0;) {
            carry += 58u * value[i];
            value[i] = static_cast<uint8_t>(carry & 0xFF);
            carry >>= 8;
        }
        if (carry != 0) return false;  // does not fit
    }
    std::memcpy(out, value.data(), length);
    return true;
}

bool StopUsingAllFilter::matches(const wxString& filter, const ConnectionEvent& connection) {
    if (filter.empty()) return true;
    if (NexlumeAddress::isNexlumeAddress(filter)) return matchesRendezvous(filter, connection);
    // The last colon splits host from port, so a:b:8080 gives host a:b and port 8080.
    int colon = filter.Find(':', true);
    if (colon == wxNOT_FOUND) return filter.length() == connection.host.length() && filter.IsSameAs(connection.host, false);
    long port = 0;
    // A port part that is empty or holds any non-digit, such as 80a or +80, fails the whole match.
    if (!parseWholeDecimal(filter.Mid(colon + 1), &port)) return false;
    return filter.Left(colon) == connection.host && port == connection.port;
}
