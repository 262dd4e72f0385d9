#include "foundation/HostPortText.h"

#include <arpa/inet.h>

#include <cstdint>

#include "foundation/LogLineText.h"
#include "foundation/TextScan.h"

namespace {
const size_t kMaxHostName = 253;
const long kMaxPort = 65535;
const size_t kLongestQuoted = 40;

// The port number: read like strtol and cut to 32 bits.
int readPort(const wxString& text) {
    return static_cast<int>(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TextScan::readDecimal(text)))));
}

// Where parseHostPort splits `text` (already trimmed): the index of the colon before the port, or npos
// when the text names no port.
size_t portColon(const wxString& text) {
    const size_t colon = text.rfind(':');
    if (text.find(']') != wxString::npos)
        return colon == wxString::npos || colon < text.find(']') ? wxString::npos : colon;
    return text.Freq(':') == 1 ? colon : wxString::npos;
}

bool isAsciiDigit(wxUniChar c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(wxUniChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character that no name a resolver looks up can hold: white space and control characters (a name is
// one word), and the comma that separates the entries of a list.
bool isOutsideAName(wxUint32 c) {
    return c <= 0x20 || c == ',' || (c >= 0x7f && c <= 0xa0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200b) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

bool isIpv6(wxString text) {
    if (!text.IsAscii()) return false;
    // The address parser reads up to a NUL: a text that holds one (or any other control character) is none.
    for (wxUniChar c : text)
        if (isOutsideAName(c.GetValue())) return false;
    const size_t percent = text.find('%');
    if (percent != wxString::npos) {
        const wxString zone = text.substr(percent + 1);
        if (zone.empty() || zone.length() > 32) return false;
        for (wxUniChar c : zone)
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-' && c != '.') return false;
        text = text.substr(0, percent);
    }
    in6_addr address{};
    return inet_pton(AF_INET6, text.ToStdString().c_str(), &address) == 1;
}

bool isAllDigits(const wxString& text) {
    for (wxUniChar c : text)
        if (!isAsciiDigit(c)) return false;
    return !text.empty();
}

// A name the resolver may be asked for. Only what can never name a host is refused: the resolver reads
// "127.1" and "2130706433" as 127.0.0.1, and a hosts file may hold labels longer than DNS allows, non-ASCII
// names or names DNS would never carry. Brackets and colons belong to IPv6 addresses.
bool isHostName(const wxString& name) {
    if (name.empty() || name.length() > kMaxHostName) return false;
    for (wxUniChar c : name)
        if (isOutsideAName(c.GetValue()) || c == '[' || c == ']' || c == ':') return false;
    return true;
}

// An unbracketed IPv6 address whose last group could as well be a port: "::1:7575" is the address
// ::1:7575, or ::1 and the port 7575.
bool isUnclearIpv6(const wxString& text) {
    if (text.find(']') != wxString::npos || text.Freq(':') < 2) return false;
    const size_t colon = text.rfind(':');
    const wxString last = text.substr(colon + 1);
    return isAllDigits(last) && last.length() <= 5 && isIpv6(text.substr(0, colon));
}

// The port text after the colon: 1 to 65535, digits only.
bool isPortText(const wxString& text, int* port) {
    if (!isAllDigits(text) || text.length() > 5) return false;
    long value = 0;
    if (!text.ToLong(&value) || value < 1 || value > kMaxPort) return false;
    *port = static_cast<int>(value);
    return true;
}
}  // namespace

void HostPortText::parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort) {
    const wxString text = TextScan::trimmed(input);
    host = text;
    port = defaultPort;
    const size_t colon = portColon(text);
    if (colon == wxString::npos) return;
    host = text.substr(0, colon);
    port = readPort(text.substr(colon + 1));
}

bool HostPortText::isHostText(const wxString& host) {
    if (host.StartsWith("[") && host.EndsWith("]")) return isIpv6(host.substr(1, host.length() - 2));
    if (host.find(':') != wxString::npos) return isIpv6(host);
    return isHostName(host);
}

bool HostPortText::parseEntry(const wxString& input, wxString& host, int& port, int defaultPort, wxString* why,
                              LastGroup lastGroup) {
    const wxString text = TextScan::trimmed(input);
    wxString reason;
    const size_t colon = portColon(text);
    const wxString hostText = colon == wxString::npos ? text : text.substr(0, colon);
    int portNumber = defaultPort;
    const size_t lastColon = text.rfind(':');
    if (lastGroup == LastGroup::Port && isUnclearIpv6(text) && isPortText(text.substr(lastColon + 1), &portNumber)) {
        host = bracketed(text.substr(0, lastColon));
        port = portNumber;
        return true;
    }
    if (text.empty()) {
        reason = "No address was entered.";
    } else if (isUnclearIpv6(text)) {
        const size_t last = text.rfind(':');
        reason = wxString::Format("%s is not clear: an IPv6 address with a port is written in brackets, as [%s]:%s "
                                  "(and the address alone as [%s]).",
                                  quoted(text), text.substr(0, last), text.substr(last + 1), text);
    } else if (!isHostText(hostText)) {
        reason = whyNotAHost(hostText);
    } else if (colon != wxString::npos && !isPortText(text.substr(colon + 1), &portNumber)) {
        reason = wxString::Format("%s is not a port: a port is a number from 1 to 65535.", quoted(text.substr(colon + 1)));
    }
    if (!reason.empty()) {
        if (why) *why = reason;
        return false;
    }
    host = bracketed(hostText);
    port = portNumber;
    return true;
}

void HostPortText::parseRemoval(const wxString& entry, wxString& host, int& port, int defaultPort,
                                LastGroup lastGroup) {
    if (parseEntry(entry, host, port, defaultPort, nullptr, lastGroup)) return;
    const wxString text = TextScan::trimmed(entry);
    if (text.find(']') != wxString::npos || text.Freq(':') < 2) return parseHostPort(text, host, port, defaultPort);
    const size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = readPort(text.substr(colon + 1));
}

wxString HostPortText::bracketed(const wxString& host) {
    if (host.find(':') == wxString::npos || (host.StartsWith("[") && host.EndsWith("]"))) return host;
    return "[" + host + "]";
}

wxString HostPortText::resolverHost(const wxString& host) {
    if (host.length() >= 2 && host.StartsWith("[") && host.EndsWith("]")) return host.substr(1, host.length() - 2);
    return host;
}

wxString HostPortText::joinHostPort(const wxString& host, int port) {
    return wxString::Format("%s:%d", bracketed(host), port);
}

wxString HostPortText::bareHostPort(const wxString& host, int port) {
    return wxString::Format("%s:%d", resolverHost(host), port);
}

wxString HostPortText::whyNotAHost(const wxString& host) {
    if (host.find(':') == wxString::npos && host.find('[') == wxString::npos && host.length() > kMaxHostName)
        return wxString::Format("%s is not a host name: a host name has at most %zu characters.", quoted(host),
                                kMaxHostName);
    return wxString::Format("%s is not a host name or an IP address.", quoted(host));
}

wxString HostPortText::quoted(const wxString& text) {
    if (text.length() <= kLongestQuoted) return "\"" + LogLineText::escaped(text) + "\"";
    return wxString::Format("\"%s...\" (%zu characters)", LogLineText::escaped(text.substr(0, kLongestQuoted)),
                            text.length());
}
