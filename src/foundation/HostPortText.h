// HostPortText: splits a server's "host:port" text into host and port, checks a typed one, and writes one.
//
// An IPv6 address is kept, stored, shown and compared in brackets ("[fe80::1]", "[fe80::1]:7575"): without
// them its last group could not be told from a port ("fe80::1:7575" is itself an address). Only a name
// resolver gets it without them (resolverHost), and a server the reverse client it is to connect to, as
// "%s:%d" of the bare address (the server's list splits its entries at their last colon).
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

    // How an unbracketed IPv6 address whose last group could be a port ("fe80::1:7573") is read.
    enum class LastGroup {
        Unclear,  // refused as unclear (a server entry: there the whole text would be the host)
        Port,     // the last group is the port when it is one (a reverse client, which is split at its last colon)
    };

    // A typed entry, checked before anything is sent, saved or resolved: split as parseHostPort splits it,
    // then the host must be an IPv6 address (bare, or in brackets) or a text a resolver may look up
    // (isHostText), and a port, when one is named, 1 to 65535 in digits only. An unbracketed IPv6 address
    // whose last group could be a port ("::1:7575") is read as `lastGroup` says; a last group that is no port
    // (0, over 65535) is unclear either way. On success writes host (an IPv6 address in brackets, see
    // bracketed) and port and returns true; else returns false, writes neither, and `why` (when not null)
    // gets a sentence for the user that says what is wrong (the entry's texts quoted, a long one cut). The
    // dialogs, the command interface and the stored list check with this one rule.
    static bool parseEntry(const wxString& input, wxString& host, int& port, int defaultPort, wxString* why,
                           LastGroup lastGroup = LastGroup::Unclear);

    // An entry to remove, read so that it names what the same text added: as parseEntry reads it when
    // parseEntry takes it ("fe80::2" -> "[fe80::2]" and the default port). Any other text is read as a list
    // shows it, so that an entry listed in another form can still be removed: "[v6]:port" and "host:port"
    // as parseHostPort splits them, an unbracketed text of several colons (an IPv6 address and its port as
    // older versions and servers write them) at its last colon, a text without a port with `defaultPort`;
    // the host comes back as written, the port read like parseHostPort reads it. Always writes both.
    static void parseRemoval(const wxString& entry, wxString& host, int& port, int defaultPort,
                             LastGroup lastGroup = LastGroup::Unclear);

    // The form in which a host is stored, sent and compared: an IPv6 address (a host with a colon) in
    // brackets, any other host unchanged.
    static wxString bracketed(const wxString& host);
    // The host for a name resolver and for a server's reverse-client list: an IPv6 address without its
    // brackets, any other host unchanged.
    static wxString resolverHost(const wxString& host);
    // "host:port", an IPv6 host in brackets: a list entry as the client stores and shows it.
    static wxString joinHostPort(const wxString& host, int port);
    // "host:port" with the bare host ("fe80::1:7573"): a reverse client as a server is sent it and lists it
    // (the server splits at the last colon).
    static wxString bareHostPort(const wxString& host, int port);
    // `text` in double quotes for a message or a log line, cut after 40 characters ("...", and how many
    // characters it has) so that a name of thousands of characters costs one short line; a control
    // character in it is written as an escape (LogLineText::escaped).
    static wxString quoted(const wxString& text);

    // An IPv6 address (in brackets or not, a zone such as "%en0" allowed), or a text a resolver may take
    // as a name or an address: 1 to 253 characters without white space, control characters, a comma,
    // brackets or a colon. Only what can never reach a host is refused: "127.1", "2130706433", a label of
    // more than 63 characters or a non-ASCII name pass, as a hosts file or the resolver may know them.
    static bool isHostText(const wxString& host);
    // The sentence that says why `host` is not one (isHostText false): too long for a host name, or none.
    static wxString whyNotAHost(const wxString& host);
};
