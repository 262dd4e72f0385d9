/*
 * Splits one command text into a keyword and up to three arguments, and offers helpers that read
 * them further: the text after a given comma, a leading decimal number and a true/false flag.
 * textForLog parses the request again to decide which parts a log may show.
 */
#include "ipc/IPCRequest.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {
wxString trimmedCopy(const wxString& text) {
    wxString copy = text;
    copy.Trim(true).Trim(false);
    return copy;
}

}  // namespace

std::vector<wxString> IPCRequest::splitFields(const wxString& text) {
    // Starting with one empty field makes fields[0] always exist, so the constructor can read a
    // keyword even from empty text.
    std::vector<wxString> fields(1);
    for (wxUniChar ch : text) {
        if (ch == ',')
            fields.emplace_back();
        else
            fields.back() += ch;
    }
    while (fields.size() > 1 && fields.back().empty()) fields.pop_back();  // trailing commas
    // Example: "A,,b,," gives A, an empty field and b; a lone "," gives one empty field.
    return fields;
}

namespace {

// Keywords whose arguments never carry a secret and may be logged as they are.
bool argumentsLoggable(const wxString& keyword) {
    // Checked first: these are masked even though they are known keywords.
    static const char* const kSecretCarrying[] = {"USE", "EVT", "CONFIG_WRITE_STRING"};
    for (const char* secret : kSecretCarrying)
        if (keyword == secret) return false;
    static const char* const kKnown[] = {
        "EXIT", "STOP USING", "STOP USING ALL", "STOP USING ALL LOCAL", "DEVICE RENAME", "DEVICE INFO", "LIST",
        "GET CLIENT STATE", "HELP", "IS SERVICE", "SHOW", "AUTOFIND", "CLEAR LOG", "REVERSE", "REVERSE ON",
        "REVERSE OFF", "SSLREVERSE", "SSLREVERSE ON", "SSLREVERSE OFF", "AUTO USE ALL", "AUTO USE HUB",
        "AUTO USE PORT", "AUTO USE DEVICE", "AUTO USE DEVICE PORT", "AUTO USE CLEAR ALL", "MANUAL HUB ADD",
        "MANUAL HUB REMOVE", "MANUAL HUB REMOVE ALL", "MANUAL HUB LIST", "ADD REVERSE", "REMOVE REVERSE",
        "LIST REVERSE", "CUSTOM EVENT", "SERVER INFO", "SERVER RENAME", "VERSION", "CONFIG_WRITE_BOOL",
        "CONFIG_WRITE_INT", "CONFIG_READ_STRING", "CONFIG_READ_LONG", "CONFIG_READ_INT", "CONFIG_READ_BOOL",
        "GET_CONNECTION_IP_AS_STRING", "GET_SSL_PEER_INFO_STRING", "DELETE_CONFIG_ON_EXIT"};
    for (const char* known : kKnown)
        if (keyword == known) return true;
    return false;  // unknown: a mistyped keyword may still carry a password
}
}  // namespace

IPCRequest::IPCRequest(const wxString& text) : received(text), trimmed(trimmedCopy(text)) {
    std::vector<wxString> fields = splitFields(trimmed);
    // Only the keyword is trimmed: " use , 12 " becomes "use , 12", giving keyword USE and
    // argument1 " 12".
    keyword = trimmedCopy(fields[0]).Upper();
    if (fields.size() > 1) argument1 = fields[1];
    if (fields.size() > 2) {
        argument2 = fields[2];
        // Set for "X,a,,b", where argument2 is empty but present; "X,a," sets nothing, as its
        // trailing comma is dropped.
        hasArgument2 = true;
    }
    if (fields.size() > 3) argument3 = fields[3];
}

wxString IPCRequest::textForLog(const wxString& received) {
    IPCRequest request(received);
    if (argumentsLoggable(request.keyword)) return request.trimmed;
    // USE shows its address argument and adds *** only when a third field exists.
    if (request.keyword == "USE") {
        wxString text = "USE," + request.argument1;
        if (request.hasArgument2) text += ",***";
        return text;
    }
    // Other masked keywords keep only the keyword: "EVT,data" logs as "EVT,***", an unknown "FOO"
    // as "FOO".
    bool hasArguments = request.trimmed.find(',') != wxString::npos;
    return hasArguments ? request.keyword + ",***" : request.keyword;
}

wxString IPCRequest::restAfterComma(int commas) const {
    size_t position = 0;
    for (int i = 0; i < commas; ++i) {
        size_t comma = trimmed.find(',', position);
        if (comma == wxString::npos) return wxString();
        position = comma + 1;
    }
    // Example: trimmed "A,b,c,d" with commas 2 gives "c,d".
    return trimmed.Mid(position);
}

long long IPCRequest::leadingNumber(const wxString& text) {
    std::string ascii;
    for (wxUniChar ch : text) {
        wxUint32 code = ch.GetValue();
        if (code >= 0x80) break;  // only the leading ASCII part can hold the number
        ascii.push_back(static_cast<char>(code));
    }
    errno = 0;
    // strtoll skips leading white space, takes an optional sign and stops at the first non-digit:
    // " -42x" gives -42.
    long long value = std::strtoll(ascii.c_str(), nullptr, 10);
    return value;  // strtoll clamps at the range ends and gives 0 without digits
}

// Only an exact "1" counts, so "01" or " 1" is false.
bool IPCRequest::isTrue(const wxString& text) { return text.CmpNoCase("TRUE") == 0 || text == "1"; }
