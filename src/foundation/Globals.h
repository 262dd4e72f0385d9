// Globals: process-wide helpers with no instances.
//  - translated user-visible texts by key from the embedded translation table (language.txt);
//  - the language choice and translation of the dialog layout text;
//  - small parsers: rendezvous address test, dotted version comparison, "host:port" split;
//  - the client id sent at login, and the Blowfish CFB64 wrapper used by the server admin channel.
//
// Threading: every function may run on any thread. setLanguage is meant to be called once at start-up,
// before texts are looked up; it takes a lock so that a late call is still safe.
#pragma once

#include <wx/string.h>

class Globals {
public:
    Globals() = delete;

    // The text of `key` in the current language; the key itself when the language or key is missing.
    // A key the current section lacks is taken from the first later section that has it.
    // The two characters "\n" in a text become a line break; placeholders are left for the caller.
    static wxString getString(const wxString& key);

    // Makes `code` (for example "DE-DE") the current language; not checked against the table.
    static void setLanguage(const wxString& code);

    // The current language code; empty until setLanguage is called (lookups then read "EN-US").
    static wxString getLanguage();

    // Returns `layout` with every key of the current language's section replaced by its text, in
    // table order. A language the table lacks (or none set) returns the layout unchanged.
    static wxString translateXRC(const wxString& layout);

    // True for a rendezvous address: 21 to 29 characters, no ':' and no '.', exactly one '-'.
    static bool isNexlumeAddress(const wxString& text);

    // True when dotted version `a` is lower than `b` (major, minor, revision compared as numbers;
    // "7" reads as 7.7.7 and "4.3" as 4.3.3).
    static bool versionLessThan(const wxString& a, const wxString& b);

    // Splits "host:port", "[v6]:port", "host" or a bare IPv6 address. Always writes host and port;
    // port is `defaultPort` when the text names none. Never fails: the port is read like atoi (0 for
    // no digits) and is NOT range-checked; callers that open sockets must refuse ports outside 1-65535.
    static void parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort);

    // The client id sent at login: "$SUDO_USER ($SUDO_USER)" when run through sudo, else
    // "<full name> (<login name>)" of the process's real user.
    static wxString calcClientId();

    // Blowfish in CFB64 mode with the fixed initialisation vector of the server admin channel; every
    // call starts from that vector, so a message must be processed in one call. `input` and `output`
    // may be the same buffer. keyLength is in bytes (Blowfish accepts 4 to 56). A length <= 0 does nothing.
    static void bfEncrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length);
    static void bfDecrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length);
};
