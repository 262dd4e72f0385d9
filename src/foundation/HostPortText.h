// HostPortText: splits a server's "host:port" text into host and port, checks a typed one, and writes one.
//
// An IPv6 address is kept, stored, sent and compared in brackets ("[fe80::1]", "[fe80::1]:7575"): without
// them its last group could not be told from a port ("fe80::1:7575" is itself an address). Only a name
// resolver gets it without them (resolverHost).
//
// Threading: any thread (no state).
#pragma once

#include <wx/string.h>

class HostPortText {
public:
    HostPortText() = delete;

    // Splits "host:port", "[v6]:port", "host" or a bare IPv6 address. Always writes host and port;
    // port is `defaultPort` when the text names none. Never fails: the port is read like atoi (0 for
    // no digits) and is NOT range-checked; callers that open sockets must refuse ports outside 1-65535.
    static void parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort);

    // A typed entry, checked before anything is sent, saved or resolved: split as parseHostPort splits it,
    // then the host must be an IPv4 address, an IPv6 address (bare, or in brackets) or a host name, and a
    // port, when one is named, 1 to 65535 in digits only. An unbracketed IPv6 address whose last group could
    // be a port ("::1:7575") is refused as unclear. On success writes host (an IPv6 address in brackets, see
    // bracketed) and port and returns true; else returns false, writes neither, and `why` (when not null)
    // gets a sentence for the user that says what is wrong (the entry's texts quoted, a long one cut).
    static bool parseEntry(const wxString& input, wxString& host, int& port, int defaultPort, wxString* why);

    // An entry as a list shows it, split to name it for a removal: "[v6]:port" and "host:port" as
    // parseHostPort splits them; an unbracketed text of several colons (an IPv6 address and its port as
    // older versions wrote them) at its last colon; a text without a port gets `defaultPort`. The host comes
    // back as the list has it (brackets kept); the port is read like parseHostPort reads it.
    static void splitListedEntry(const wxString& entry, wxString& host, int& port, int defaultPort);

    // The form in which a host is stored, sent and compared: an IPv6 address (a host with a colon) in
    // brackets, any other host unchanged.
    static wxString bracketed(const wxString& host);
    // The host for a name resolver: an IPv6 address without its brackets, any other host unchanged.
    static wxString resolverHost(const wxString& host);
    // "host:port", an IPv6 host in brackets: a list entry, and the text of a client address on the wire.
    static wxString joinHostPort(const wxString& host, int port);
    // `text` in double quotes for a message or a log line, cut after 40 characters ("...", and how many
    // characters it has) so that a name of thousands of characters costs one short line.
    static wxString quoted(const wxString& text);

    // An IPv4 address in dotted decimal, an IPv6 address (in brackets or not, a zone such as "%en0"
    // allowed), or a host name: dot-separated labels of 1 to 63 letters, digits, '-' or '_', no label
    // beginning or ending with '-', at most 253 characters, one final dot allowed; a name whose last label
    // is all digits must be a whole IPv4 address.
    static bool isHostText(const wxString& host);
    // The sentence that says why `host` is not one (isHostText false): too long for a host name, or none.
    static wxString whyNotAHost(const wxString& host);
};
