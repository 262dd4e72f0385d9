#include "ipc/PosixIPCClient.h"

#include <atomic>
#include <string>

#include "entry/CommandExchange.h"
#include "ipc/ProtectedCommands.h"

namespace {
std::atomic<bool> useSocket{false};
}  // namespace

void PosixIPCClient::useLocalSocket(bool socket) { useSocket = socket; }

bool PosixIPCClient::issueIPCCommand(const wxString& command, wxString& answer, wxString& error) {
    // The server runs protected commands only for a peer it can identify, which the pipes cannot tell it,
    // and a password must not cross the shared pipes: such commands always go over the socket.
    const bool overSocket = useSocket || ProtectedCommands::needsSocket(command);
    wxScopedCharBuffer request = command.utf8_str();
    std::string bytes, why;
    if (!CommandExchange::send(std::string(request.data(), request.length()), overSocket, &bytes, &why)) {
        error = wxString::FromUTF8(why.data(), why.size());
        return false;
    }
    answer = wxString::FromUTF8(bytes.data(), bytes.size());
    return true;
}
