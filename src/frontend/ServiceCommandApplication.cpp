#include "frontend/ServiceCommandApplication.h"

#include <cerrno>
#include <cstdlib>

#include "ipc/PosixIPCClient.h"

namespace {
// The reply's leading decimal number; false when it has none. `whole` tells whether all of it was read.
bool leadingNumber(const wxString& reply, long* value, bool* whole) {
    const std::string text = reply.utf8_string();
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(start, &end, 10);
    if (end == start) return false;
    *value = number;
    *whole = *end == '\0' && errno == 0;
    return true;
}

wxString flag(bool value) { return value ? "1" : "0"; }
}  // namespace

ServiceCommandApplication::ServiceCommandApplication() {
    flags.autoFind = true;
    flags.serviceFrontEnd = true;
}

bool ServiceCommandApplication::send(const wxString& command, wxString* reply) {
    wxString answer, error;
    if (!PosixIPCClient::issueIPCCommand(command, answer, error)) return false;
    if (reply) *reply = answer;
    return true;
}

std::vector<std::string> ServiceCommandApplication::exitSwitches() const {
    if (flags.uninstallServiceOnExit) return {"-u"};
    if (flags.restartServiceOnExit) return {"-w"};
    return {};
}

bool ServiceCommandApplication::configWriteString(const wxString& key, const wxString& value) {
    return send("CONFIG_WRITE_STRING," + key + "," + value);
}

bool ServiceCommandApplication::configWriteBool(const wxString& key, bool value) {
    return send("CONFIG_WRITE_BOOL," + key + "," + flag(value));
}

bool ServiceCommandApplication::configWriteInt(const wxString& key, int value, bool flush) {
    return send(wxString::Format("CONFIG_WRITE_INT,%s,%d,%s", key, value, flag(flush)));
}

bool ServiceCommandApplication::configReadString(const wxString& key, wxString* out) {
    return send("CONFIG_READ_STRING," + key, out);
}

bool ServiceCommandApplication::configReadStoredString(const wxString& key, wxString* out) {
    return configReadString(key, out);
}

bool ServiceCommandApplication::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    return send("CONFIG_READ_STRING," + key + "," + defaultValue, out);
}

wxString ServiceCommandApplication::configReadString(const wxString& key, const wxString& defaultValue) {
    wxString reply;
    send("CONFIG_READ_STRING," + key + "," + defaultValue, &reply);
    return reply;
}

bool ServiceCommandApplication::configReadLong(const wxString& key, long* out, long defaultValue) {
    wxString reply;
    if (!send(wxString::Format("CONFIG_READ_LONG,%s,%ld", key, defaultValue), &reply)) return false;
    long value = 0;
    bool whole = false;
    if (!leadingNumber(reply, &value, &whole)) return false;
    *out = value;
    return whole;
}

long ServiceCommandApplication::configReadLong(const wxString& key, long defaultValue) {
    wxString reply;
    long value = 0;
    bool whole = false;
    if (!send(wxString::Format("CONFIG_READ_LONG,%s,%ld", key, defaultValue), &reply) ||
        !leadingNumber(reply, &value, &whole))
        return 0;
    return value;
}

int ServiceCommandApplication::configReadInt(const wxString& key, int defaultValue) {
    wxString reply;
    long value = 0;
    bool whole = false;
    if (!send(wxString::Format("CONFIG_READ_INT,%s,%d", key, defaultValue), &reply) ||
        !leadingNumber(reply, &value, &whole))
        return 0;
    return static_cast<int>(value);
}

bool ServiceCommandApplication::configReadBool(const wxString& key, bool defaultValue) {
    wxString reply;
    if (!send("CONFIG_READ_BOOL," + key + "," + flag(defaultValue), &reply)) return false;
    return reply == "1" || reply.CmpNoCase("TRUE") == 0;
}

wxString ServiceCommandApplication::getConnectionIpAsString(uint16_t connectionId) {
    wxString reply;
    send(wxString::Format("GET_CONNECTION_IP_AS_STRING,%u", static_cast<unsigned>(connectionId)), &reply);
    return reply;
}

wxString ServiceCommandApplication::getSSLPeerInfoString(uint16_t connectionId) {
    wxString reply;
    send(wxString::Format("GET_SSL_PEER_INFO_STRING,%u", static_cast<unsigned>(connectionId)), &reply);
    return reply;
}
