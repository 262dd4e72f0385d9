/*
 * Builds comma-separated command texts for configuration reads, writes and connection queries, and
 * sends each through PosixIPCClient::issueIPCCommand. send reduces each exchange to a reply text
 * and a success flag. The constructor marks the application as a service front end with auto-find,
 * and exitSwitches turns the uninstall and restart flags into command-line switches.
 */
#include "frontend/ServiceCommandApplication.h"

#include "ipc/PosixIPCClient.h"

namespace {
wxString flag(bool value) { return value ? "1" : "0"; }

const char* readCommand(Application::ConfigKind kind) {
    switch (kind) {
        case Application::ConfigKind::Long:
            return "CONFIG_READ_LONG,";
        case Application::ConfigKind::Int:
            return "CONFIG_READ_INT,";
        case Application::ConfigKind::Bool:
            return "CONFIG_READ_BOOL,";
        // Any other kind, String included, reads with the string command.
        default:
            return "CONFIG_READ_STRING,";
    }
}
}  // namespace

ServiceCommandApplication::ServiceCommandApplication() {
    flags.autoFind = true;
    flags.serviceFrontEnd = true;
}

bool ServiceCommandApplication::send(const wxString& command, wxString* reply) {
    wxString answer, error;
    // The client's error text is dropped; callers learn only that no reply came.
    if (!PosixIPCClient::issueIPCCommand(command, answer, error)) return false;
    if (reply) *reply = answer;
    return true;
}

std::vector<std::string> ServiceCommandApplication::exitSwitches() const {
    // Uninstall is checked first, so it wins when both flags are set.
    if (flags.uninstallServiceOnExit) return {"-u"};
    if (flags.restartServiceOnExit) return {"-w"};
    return {};
}

bool ServiceCommandApplication::configRead(const wxString& key, ConfigKind kind, const wxString* defaultText,
                                           wxString* out) {
    // Example: key "Port", kind Int and default "0" give "CONFIG_READ_INT,Port,0"; without a
    // default there is no trailing comma.
    return send(readCommand(kind) + key + (defaultText ? "," + *defaultText : wxString()), out);
}

bool ServiceCommandApplication::configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) {
    switch (kind) {
        case ConfigKind::Bool:
            return send("CONFIG_WRITE_BOOL," + key + "," + text);
        case ConfigKind::Int:
            // Only the Int command carries the save flag, as "1" or "0". Bool and the string
            // writes drop `save`, and any other kind, Long included, is written as a string.
            return send("CONFIG_WRITE_INT," + key + "," + text + "," + flag(save));
        default:
            return send("CONFIG_WRITE_STRING," + key + "," + text);
    }
}

wxString ServiceCommandApplication::getConnectionIpAsString(uint16_t connectionId) {
    wxString reply;
    // send's result is not checked, so the reply stays empty when the service does not answer.
    send(wxString::Format("GET_CONNECTION_IP_AS_STRING,%u", static_cast<unsigned>(connectionId)), &reply);
    return reply;
}

wxString ServiceCommandApplication::getSSLPeerInfoString(uint16_t connectionId) {
    wxString reply;
    send(wxString::Format("GET_SSL_PEER_INFO_STRING,%u", static_cast<unsigned>(connectionId)), &reply);
    return reply;
}
