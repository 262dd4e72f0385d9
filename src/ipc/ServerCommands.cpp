#include "ipc/ServerCommands.h"

#include "foundation/EventBus.h"
#include "foundation/HostPortText.h"
#include "foundation/NexlumeAddress.h"
#include "foundation/HostPortPayload.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/ReversePayload.h"
#include "foundation/StringPayload.h"
#include "ipc/CommandContext.h"
#include "ipc/CommandHost.h"
#include "ipc/CommandOutcomes.h"

using namespace CommandAnswers;
using namespace CommandArguments;

namespace {
constexpr int kDefaultServerPort = 7575;
constexpr int kDefaultReversePort = 7573;
}  // namespace

void ServerCommands::addTo(CommandTable& table) {
    table.push_back(commandRow("STOP USING ALL", this, &ServerCommands::stopUsingAll));
    table.push_back(commandRow("STOP USING ALL LOCAL", this, &ServerCommands::stopUsingAllLocal));
    table.push_back(commandRow("AUTO USE HUB", this, &ServerCommands::autoUseHub));
    table.push_back(commandRow("MANUAL HUB ADD", this, &ServerCommands::manualHubAdd));
    table.push_back(commandRow("MANUAL HUB REMOVE", this, &ServerCommands::manualHubRemove));
    table.push_back(commandRow("MANUAL HUB REMOVE ALL", this, &ServerCommands::manualHubRemoveAll));
    table.push_back(commandRow("MANUAL HUB LIST", this, &ServerCommands::manualHubList));
    table.push_back(commandRow("ADD REVERSE", this, &ServerCommands::addReverse));
    table.push_back(commandRow("REMOVE REVERSE", this, &ServerCommands::removeReverse));
    table.push_back(commandRow("LIST REVERSE", this, &ServerCommands::listReverse));
    table.push_back(commandRow("SERVER INFO", this, &ServerCommands::info));
    table.push_back(commandRow("SERVER RENAME", this, &ServerCommands::rename));
}

wxString ServerCommands::info(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return context_.host ? context_.host->getServerInfoAsString(trimmed(request.argument1)) : wxString();
}

wxString ServerCommands::rename(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString host;
    long long port = 0;
    splitAtLastColon(request.argument1, false, -1, &host, &port);
    Bus::post<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(
        RenameServerByHostnamePortEvent(host, port, request.argument2));
    return "OK";
}

wxString ServerCommands::autoUseHub(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    Bus::postText<EVT_REQUEST_AUTO_USE_SERVER>(trimmed(request.argument1));
    return "OK";
}

wxString ServerCommands::stopUsingAll(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    Bus::post<EVT_STOP_USING_ALL>(StringPayload(request.argument1));
    return "OK";
}

wxString ServerCommands::stopUsingAllLocal(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
    return "OK";
}

bool ServerCommands::changeManualServer(const wxString& host, int port, bool add) {
    CommandHost* client = context_.host;
    if (add) return client ? client->addManualServer(host, port) : CommandHost::postManualServer(host, port);
    const bool saved = !client || client->removeManualServer(host, port);
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload(host, port));  // the connection goes too
    return saved;
}

bool ServerCommands::changeRendezvousAddress(const wxString& address, bool add) {
    CommandHost* client = context_.host;
    if (add) return client ? client->addRendezvousAddress(address) : CommandHost::postRendezvousAddress(address);
    const bool saved = !client || client->removeRendezvousAddress(address);
    Bus::post<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(StringPayload(address));
    return saved;
}

// An entry to add is checked as the dialog checks it (an IPv6 address with a port in brackets, nothing that
// can never be a host reaches the list or a resolver): the whole text after the keyword's comma, so that a
// comma in it is refused as the dialog refuses it, not cut off. One to remove is read as the add read it, so
// that the same text removes the entry it added ("fe80::2" is "[fe80::2]:7575"), or else as the list shows it.
wxString ServerCommands::changeManualHub(const IPCRequest& request, bool add) {
    wxString text = trimmed(add ? request.restAfterComma(1) : request.argument1);
    if (NexlumeAddress::isNexlumeAddress(text)) return changeRendezvousAddress(text, add) ? "OK" : notSaved;
    wxString host, why;
    int port = 0;
    if (!add)
        HostPortText::parseRemoval(text, host, port, kDefaultServerPort);
    else if (!HostPortText::parseEntry(text, host, port, kDefaultServerPort, &why))
        return "ERROR: " + why;
    return changeManualServer(host, port, add) ? "OK" : notSaved;
}

wxString ServerCommands::manualHubAdd(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return changeManualHub(request, true);
}

wxString ServerCommands::manualHubRemove(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return changeManualHub(request, false);
}

wxString ServerCommands::manualHubRemoveAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    wxString hubs = context_.manualHubsSetting();
    if (hubs.empty()) return "OK";
    bool saved = true;
    for (const wxString& entry : IPCRequest::splitFields(hubs)) {
        if (NexlumeAddress::isNexlumeAddress(entry)) {
            saved &= changeRendezvousAddress(entry, false);
            continue;
        }
        wxString host;
        long long port = 0;
        splitAtLastColon(entry, false, -1, &host, &port);
        saved &= changeManualServer(host, clampToInt(port), false);
    }
    return saved ? "OK" : notSaved;
}

wxString ServerCommands::manualHubList(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    wxString hubs = context_.manualHubsSetting();
    wxString list;
    if (hubs.empty()) return list;
    for (const wxString& entry : IPCRequest::splitFields(hubs)) list << entry << '\n';
    return list;
}

// A client to add is checked as the dialog checks it (the whole text after the server's name, commas too),
// but an unbracketed IPv6 address is read at its last colon where that is clear: "fe80::1:7573" is fe80::1 and
// its port 7573, the very text the server is sent and lists. One to remove is read as the add read it, or
// else as the server lists it. Either goes to the server as "host:port" (see ClientRequestBuilder).
template <int Id>
wxString ServerCommands::postReverseClient(const IPCRequest& request) {
    if (request.argument1.empty() || request.argument2.empty()) return specifyReverse;
    const auto lastGroup = HostPortText::LastGroup::Port;
    wxString host, why;
    int port = 0;
    if (Id == EVT_REMOVE_REVERSE_CLIENT)
        HostPortText::parseRemoval(request.argument2, host, port, kDefaultReversePort, lastGroup);
    else if (!HostPortText::parseEntry(request.restAfterComma(2), host, port, kDefaultReversePort, &why, lastGroup))
        return "ERROR: " + why;
    Bus::post<Id>(ReversePayload(request.argument1, host, port));
    return "OK";
}

wxString ServerCommands::addReverse(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postReverseClient<EVT_ADD_REVERSE_CLIENT>(request);
}

wxString ServerCommands::removeReverse(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postReverseClient<EVT_REMOVE_REVERSE_CLIENT>(request);
}

wxString ServerCommands::listReverse(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    outcome = context_.outcomes.takeListReverse(request.argument1);
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload(request.argument1));
    return wxString();  // replaced by the list, or by "FAILED"
}
