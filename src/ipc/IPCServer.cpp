#include "ipc/IPCServer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <wx/app.h>
#include <wx/log.h>

#include "foundation/Application.h"
#include "ipc/CommandHost.h"
#include "foundation/ProductInfo.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EventBus.h"
#include "foundation/Globals.h"
#include "foundation/HostPortPayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/ReversePayload.h"
#include "foundation/StringPayload.h"
#include "ipc/ConfigKeyGuard.h"
#include "ipc/IPCRequestPayload.h"
#include "ipc/ProtectedCommands.h"
#include "ipc/SerializedEvent.h"
#include "ipc/StoredSetting.h"
#include "ipc/SyncClass.h"
#include "foundation/StateBits.h"

const char* const IPCServer::clientName = ProductInfo::clientName;
const char* const IPCServer::clientVersion = ProductInfo::version;

namespace {
const char* const kShuttingDown = "ERROR: shutting down";
const char* const kNoAnswer = "ERROR: no answer";
const char* const kInvalidAddress = "ERROR: Invalid address";
const char* const kInvalidAddressLower = "ERROR: invalid address";
const char* const kNotSaved = "ERROR: the configuration could not be saved (the log says why)";
const char* const kSpecifyReverse = "ERROR: Specify <server serial>,<client[:port]>";
constexpr int kDefaultServerPort = 7575;
constexpr int kDefaultReversePort = 7573;

// A whole text of decimal digits after optional blanks, within `max`; false otherwise.
bool parseUnsigned(const wxString& text, unsigned long long max, unsigned long long* value) {
    size_t i = 0;
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.length()) return false;
    unsigned long long result = 0;
    for (; i < text.length(); ++i) {
        wxUint32 ch = text[i].GetValue();
        if (ch < '0' || ch > '9') return false;
        unsigned digit = ch - '0';
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

wxString trimmed(const wxString& text) {
    wxString copy = text;
    return copy.Trim(true).Trim(false);
}

// Splits "host:port" at its last ':'; without one, host is `noColonHost` and the port is read from the
// whole text (or is `noColonPort` when that is >= 0).
void splitAtLastColon(const wxString& text, bool wholeIsHost, int noColonPort, wxString* host, long long* port) {
    int colon = text.Find(':', true);
    if (colon == wxNOT_FOUND) {
        *host = wholeIsHost ? text : wxString();
        *port = noColonPort >= 0 ? noColonPort : IPCRequest::leadingNumber(text);
        return;
    }
    *host = text.Left(colon);
    *port = IPCRequest::leadingNumber(text.Mid(colon + 1));
}

int clampToInt(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}
}  // namespace

// Every keyword of the command interface and its handler, in the order they are tried. Keywords are
// compared whole and exactly (the request's keyword is already upper-case), so no keyword shadows another.
const std::vector<IPCServer::CommandEntry>& IPCServer::commandTable() {
    static const std::vector<CommandEntry> table = {
        {"USE", &IPCServer::handleUseAddress},
        {"EXIT", &IPCServer::handleExit},
        {"STOP USING", &IPCServer::handleStopUsingAddress},
        {"STOP USING ALL", &IPCServer::handleStopUsingAll},
        {"STOP USING ALL LOCAL", &IPCServer::handleStopUsingAllLocal},
        {"DEVICE RENAME", &IPCServer::handleSetDeviceNickname},
        {"DEVICE INFO", &IPCServer::handleDeviceInfo},
        {"LIST", &IPCServer::handleList},
        {"GET CLIENT STATE", nullptr, &IPCServer::handleGetClientState},
        {"HELP", &IPCServer::handleHelp},
        {"IS SERVICE", &IPCServer::handleIsService},
        {"SHOW", &IPCServer::handleShow},
        {"AUTOFIND", &IPCServer::handleToggleAutoFind},
        {"CLEAR LOG", &IPCServer::handleClearLog},
        {"REVERSE", &IPCServer::handleToggleReverse},
        {"REVERSE ON", &IPCServer::handleReverseOn},
        {"REVERSE OFF", &IPCServer::handleReverseOff},
        {"SSLREVERSE", &IPCServer::handleToggleSSLReverse},
        {"SSLREVERSE ON", &IPCServer::handleSSLReverseOn},
        {"SSLREVERSE OFF", &IPCServer::handleSSLReverseOff},
        {"AUTO USE ALL", &IPCServer::handleToggleAutoUseAll},
        {"AUTO USE HUB", &IPCServer::handleAutoUseHub},
        {"AUTO USE PORT", &IPCServer::handleAutoUsePort},
        {"AUTO USE DEVICE", &IPCServer::handleAutoUseDevice},
        {"AUTO USE DEVICE PORT", &IPCServer::handleAutoUseDevicePort},
        {"AUTO USE CLEAR ALL", &IPCServer::handleAutoUseClearAll},
        {"MANUAL HUB ADD", &IPCServer::handleManualHubAdd},
        {"MANUAL HUB REMOVE", &IPCServer::handleManualHubRemove},
        {"MANUAL HUB REMOVE ALL", &IPCServer::handleManualHubRemoveAll},
        {"MANUAL HUB LIST", &IPCServer::handleManualHubList},
        {"ADD REVERSE", &IPCServer::handleAddReverse},
        {"REMOVE REVERSE", &IPCServer::handleRemoveReverse},
        {"LIST REVERSE", &IPCServer::handleListReverse},
        {"CUSTOM EVENT", &IPCServer::handleCustomEvent},
        {"SERVER INFO", &IPCServer::handleServerInfo},
        {"SERVER RENAME", &IPCServer::handleServerRename},
        {"VERSION", &IPCServer::handleVersion},
        {"CONFIG_WRITE_STRING", &IPCServer::handleConfigWriteString},
        {"CONFIG_WRITE_BOOL", &IPCServer::handleConfigWriteBool},
        {"CONFIG_WRITE_INT", &IPCServer::handleConfigWriteInt},
        {"CONFIG_READ_STRING", &IPCServer::handleConfigReadString},
        {"CONFIG_READ_LONG", &IPCServer::handleConfigReadLong},
        {"CONFIG_READ_INT", &IPCServer::handleConfigReadLong},
        {"CONFIG_READ_BOOL", &IPCServer::handleConfigReadBool},
        {"EVT", &IPCServer::handleSerializedEvent},
        {"GET_CONNECTION_IP_AS_STRING", &IPCServer::handleGetConnectionIpAsString},
        {"GET_SSL_PEER_INFO_STRING", &IPCServer::handleGetSSLPeerInfoString},
        {"DELETE_CONFIG_ON_EXIT", &IPCServer::handleDeleteConfigOnExit},
    };
    return table;
}

IPCServer::IPCServer(CommandHost* host, bool isService)
    : isService_(isService), host_(host), settings_(host ? &host->commandSettings() : nullptr) {
    bindEvents();
}

IPCServer::~IPCServer() {
    unbindEvents();
    std::lock_guard<std::mutex> lock(pendingLock_);
    for (auto& sync : pending_) sync->reply.cancel();
}

void IPCServer::bindEvents() {
    if (!Bus::target()) {
        wxLogError("IPC Server has no application object to receive requests");
        return;
    }
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &IPCServer::handleDeviceEvent);
    subscriptions_.add<EVT_IPC_REQUEST>(this, &IPCServer::processIPCRequestInGUIThread);
    subscriptions_.add<EVT_LIST_REVERSE_CLIENTS_ACK>(this, &IPCServer::handleListReverseClientsAck);
    eventsBound_ = true;
}

void IPCServer::unbindEvents() {
    if (!eventsBound_) return;
    subscriptions_.clear();
    eventsBound_ = false;
}

void IPCServer::shutdown() {
    unbindEvents();
    stopFlag_ = true;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        for (auto& sync : pending_) sync->reply.cancel();
    }
    std::lock_guard<std::mutex> lock(listenersLock_);
    for (auto& listenFor : listeners_) listenFor->cancel();
}

bool IPCServer::addPending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    if (stopFlag_) return false;
    pending_.push_back(sync);
    return true;
}

size_t IPCServer::pendingRequests() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return pending_.size();
}

bool IPCServer::isPending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return std::find(pending_.begin(), pending_.end(), sync) != pending_.end();
}

void IPCServer::removePending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), sync), pending_.end());
}

wxString IPCServer::processIPCRequest(const wxString& request) {
    return processIPCRequest(request, RequestOrigin::unknown());
}

wxString IPCServer::processIPCRequest(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer answer = exchange(request, origin);
    return answer.inUtf8 ? wxString::FromUTF8(answer.utf8.data(), answer.utf8.size()) : answer.text;
}

std::string IPCServer::processIPCRequestUtf8(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer answer = exchange(request, origin);
    return answer.inUtf8 ? std::move(answer.utf8) : answer.text.utf8_string();
}

SyncClass::Answer IPCServer::exchange(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer result;
    auto sync = std::make_shared<SyncClass>();
    if (!addPending(sync)) {
        result.text = kShuttingDown;
        return result;
    }
    wxLogInfo("IPC request: %s", IPCRequest::textForLog(request));
    Bus::post<EVT_IPC_REQUEST>(IPCRequestPayload(sync, request, origin));
    std::optional<SyncClass::Answer> answer = sync->reply.waitFor(answerWait_);
    removePending(sync);
    if (!answer) {
        if (stopFlag_) {
            result.text = kShuttingDown;
        } else {
            wxLogWarning("IPC request not answered in time: %s", IPCRequest::textForLog(request));
            result.text = kNoAnswer;
        }
        return result;
    }
    if (!answer->listenFor) return std::move(*answer);
    result.text = waitForOutcome(answer->listenFor, answer->text);
    releaseListenFor(answer->listenFor);
    return result;
}

wxString IPCServer::waitForOutcome(const std::shared_ptr<ListenFor>& listenFor, const wxString& answer) {
    wxString result;
    auto deadline = std::chrono::steady_clock::now() + outcomeWait_;
    switch (listenFor->waitUntil(deadline, &result)) {
        case ListenFor::Outcome::Done:
            return listenFor->hasResult ? result : answer;
        case ListenFor::Outcome::Cancelled:
            return kShuttingDown;
        case ListenFor::Outcome::TimedOut:
            break;
    }
    return listenFor->failureText;
}

void IPCServer::processIPCRequestInGUIThread(wxThreadEvent& event) {
    std::optional<IPCRequestPayload> payload = Bus::payloadOf<EVT_IPC_REQUEST>(event);
    if (!payload || !payload->sync) return;
    if (!isPending(payload->sync)) {
        event.Skip();  // another server's request (tests run several side by side)
        return;
    }
    if (payload->sync->reply.isDone()) return;  // the requester stopped waiting: run nothing
    SyncClass::Answer answer;
    answer.inUtf8 = answerInUtf8(payload->request, payload->origin, &answer.utf8);
    if (!answer.inUtf8) answer.text = dispatch(payload->request, payload->origin, answer.listenFor);
    std::shared_ptr<ListenFor> listenFor = answer.listenFor;
    if (!payload->sync->reply.answer(std::move(answer)) && listenFor) releaseListenFor(listenFor);
}

bool IPCServer::answerInUtf8(const wxString& received, const RequestOrigin& origin, std::string* bytes) {
    IPCRequest request(received);
    request.origin = origin;
    for (const CommandEntry& entry : commandTable()) {
        if (!entry.utf8Handler || request.keyword != entry.keyword) continue;
        if (!ProtectedCommands::check(request).empty()) return false;
        *bytes = (this->*entry.utf8Handler)(request);
        return true;
    }
    return false;
}

wxString IPCServer::dispatch(const wxString& received, const RequestOrigin& origin,
                             std::shared_ptr<ListenFor>& outcome) {
    IPCRequest request(received);
    request.origin = origin;
    wxString refusal = ProtectedCommands::check(request);
    if (!refusal.empty()) {
        wxLogWarning("IPC Server refused %s: %s", request.keyword, refusal);
        return refusal;
    }
    for (const CommandEntry& entry : commandTable()) {
        if (request.keyword != entry.keyword) continue;
        if (entry.handler) return (this->*entry.handler)(request, outcome);
        const std::string bytes = (this->*entry.utf8Handler)(request);
        return wxString::FromUTF8(bytes.data(), bytes.size());
    }
    wxLogWarning("IPC Server received an unknown request: %s", IPCRequest::textForLog(received).Left(200));
    return wxString::Format("ERROR: Unknown IPC request \"%s\"", received);
}

std::shared_ptr<ListenFor> IPCServer::takeDeviceListenFor(uint32_t address, uint16_t connectionId,
                                                          ListenFor::USE_TYPE type) {
    auto listenFor = std::make_shared<ListenFor>(address, connectionId, type);
    std::lock_guard<std::mutex> lock(listenersLock_);
    if (stopFlag_) listenFor->cancel();
    listeners_.push_back(listenFor);
    return listenFor;
}

std::shared_ptr<ListenFor> IPCServer::takeListReverseListenFor(const wxString& serverSerial) {
    auto listenFor = std::make_shared<ListenFor>(serverSerial);
    std::lock_guard<std::mutex> lock(listenersLock_);
    if (stopFlag_) listenFor->cancel();
    listeners_.push_back(listenFor);
    return listenFor;
}

void IPCServer::releaseListenFor(const std::shared_ptr<ListenFor>& listenFor) {
    std::lock_guard<std::mutex> lock(listenersLock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listenFor), listeners_.end());
}

size_t IPCServer::pendingOutcomes() {
    std::lock_guard<std::mutex> lock(listenersLock_);
    return listeners_.size();
}

void IPCServer::completeDeviceOutcomes(uint32_t address, uint16_t connectionId, bool inUse,
                                       bool inUseByThisClient) {
    std::lock_guard<std::mutex> lock(listenersLock_);
    for (auto& listenFor : listeners_) {
        if (listenFor->hasResult || listenFor->deviceAddress != address || listenFor->connectionId != connectionId)
            continue;
        if (inUse ? (listenFor->useType == ListenFor::USE && inUseByThisClient)
                  : listenFor->useType == ListenFor::STOP_USING)
            listenFor->complete();
    }
}

void IPCServer::completeListReverseOutcomes(const wxString& serverSerial, const wxString& list) {
    std::lock_guard<std::mutex> lock(listenersLock_);
    for (auto& listenFor : listeners_) {
        if (listenFor->hasResult && listenFor->serverSerial == serverSerial) listenFor->completeWithResult(list);
    }
}



// ---- outcome events ------------------------------------------------------------------------------------------

void IPCServer::handleDeviceEvent(wxThreadEvent& event) {
    event.Skip();
    std::optional<DeviceEvent> device = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event);
    if (!device) return;
    bool inUse = (device->state & DeviceStateBits::inUse) != 0;
    completeDeviceOutcomes(device->address, device->connectionId, inUse,
                           device->connectionUUID == device->boundConnectionUUID);
}

void IPCServer::handleListReverseClientsAck(wxThreadEvent& event) {
    event.Skip();
    if (auto ack = Bus::payloadOf<EVT_LIST_REVERSE_CLIENTS_ACK>(event))
        completeListReverseOutcomes(ack->serverSerial, ack->list);
}

// ---- helpers ---------------------------------------------------------------------------------------------------

bool IPCServer::settingOn(const wxString& key, bool defaultValue) const {
    return settings_ ? settings_->configReadBool(key, defaultValue) : defaultValue;
}

bool IPCServer::autoFindDefault() const { return settings_ ? settings_->flags.autoFind.load() : true; }

wxString IPCServer::manualHubsSetting() const {
    return settings_ ? settings_->configReadString("/Settings/ManualHubs", wxString()) : wxString();
}

bool IPCServer::determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId) {
    unsigned long long number = 0;
    int dot = text.Find('.', true);
    if (dot != wxNOT_FOUND) {
        if (!parseUnsigned(text.Mid(dot + 1), UINT32_MAX, &number)) return false;
        int id = host_ ? host_->getConnectionIdFromHostname(text.Left(dot)) : -1;
        if (id < 0 || id > UINT16_MAX) return false;
        *address = static_cast<uint32_t>(number);
        *connectionId = static_cast<uint16_t>(id);
        return true;
    }
    if (!parseUnsigned(text, ULLONG_MAX, &number)) return false;
    *address = static_cast<uint32_t>(number & 0xffffffffULL);
    *connectionId = static_cast<uint16_t>((number >> 32) & 0xffffULL);
    return true;
}

// ---- device commands -------------------------------------------------------------------------------------------

wxString IPCServer::handleUseAddress(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return kInvalidAddress;
    outcome = takeDeviceListenFor(address, connectionId, ListenFor::USE);
    // A device that already shows in use by this client (a use request taken after the record of an earlier
    // one arrived) has its outcome now: the server owes no new record for it. Device records are applied on
    // this thread too, so no record can fall between this check and the listener.
    if (host_ && host_->isDeviceUsedByThisClient(address, connectionId)) outcome->complete();
    if (!request.argument2.empty())
        Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    else
        Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString IPCServer::handleStopUsingAddress(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return kInvalidAddressLower;
    outcome = takeDeviceListenFor(address, connectionId, ListenFor::STOP_USING);
    Bus::post<EVT_REQUEST_STOP_USING_DEVICE>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString IPCServer::handleSetDeviceNickname(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return kInvalidAddress;
    Bus::post<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    return "OK";
}

wxString IPCServer::handleCustomEvent(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return kInvalidAddress;
    // A client hook is a shell command this client runs: only root or the client's own user may set one.
    wxString refusal = ConfigKeyGuard::checkClientHookChange(request.argument2, request.origin);
    if (!refusal.empty()) return refusal;
    Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    return "OK";
}

template <int Id>
wxString IPCServer::postForAddress(const IPCRequest& request, const char* refusal) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return refusal;
    Bus::post<Id>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString IPCServer::handleAutoUsePort(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_PORT>(request, kInvalidAddress);
}

wxString IPCServer::handleAutoUseDevice(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_DEVICE>(request, kInvalidAddress);
}

wxString IPCServer::handleAutoUseDevicePort(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_DEVICE_PORT>(request, kInvalidAddress);
}

wxString IPCServer::handleDeviceInfo(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!determineQualifiedAddress(request.argument1, &address, &connectionId)) return kInvalidAddressLower;
    return host_ ? host_->getDeviceInfoAsString(address, connectionId) : wxString();
}

// ---- server and server-list commands ---------------------------------------------------------------------------

wxString IPCServer::handleServerInfo(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return host_ ? host_->getServerInfoAsString(trimmed(request.argument1)) : wxString();
}

wxString IPCServer::handleServerRename(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString host;
    long long port = 0;
    splitAtLastColon(request.argument1, false, -1, &host, &port);
    Bus::post<EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT>(
        RenameServerByHostnamePortEvent(host, port, request.argument2));
    return "OK";
}

wxString IPCServer::handleAutoUseHub(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    Bus::postText<EVT_REQUEST_AUTO_USE_SERVER>(trimmed(request.argument1));
    return "OK";
}

wxString IPCServer::handleStopUsingAll(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    Bus::post<EVT_STOP_USING_ALL>(StringPayload(request.argument1));
    return "OK";
}

wxString IPCServer::handleStopUsingAllLocal(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
    return "OK";
}

bool IPCServer::changeManualServer(const wxString& host, int port, bool add) {
    if (add) return host_ ? host_->addManualServer(host, port) : CommandHost::postManualServer(host, port);
    const bool saved = !host_ || host_->removeManualServer(host, port);
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload(host, port));  // the connection goes too
    return saved;
}

bool IPCServer::changeRendezvousAddress(const wxString& address, bool add) {
    if (add) return host_ ? host_->addRendezvousAddress(address) : CommandHost::postRendezvousAddress(address);
    const bool saved = !host_ || host_->removeRendezvousAddress(address);
    Bus::post<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(StringPayload(address));
    return saved;
}

wxString IPCServer::changeManualHub(const IPCRequest& request, bool add) {
    wxString text = trimmed(request.argument1);
    if (Globals::isNexlumeAddress(text)) return changeRendezvousAddress(text, add) ? "OK" : kNotSaved;
    wxString host;
    int port = 0;
    Globals::parseHostPort(text, host, port, kDefaultServerPort);
    return changeManualServer(host, port, add) ? "OK" : kNotSaved;
}

wxString IPCServer::handleManualHubAdd(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return changeManualHub(request, true);
}

wxString IPCServer::handleManualHubRemove(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return changeManualHub(request, false);
}

wxString IPCServer::handleManualHubRemoveAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    wxString hubs = manualHubsSetting();
    if (hubs.empty()) return "OK";
    bool saved = true;
    for (const wxString& entry : IPCRequest::splitFields(hubs)) {
        if (Globals::isNexlumeAddress(entry)) {
            saved &= changeRendezvousAddress(entry, false);
            continue;
        }
        wxString host;
        long long port = 0;
        splitAtLastColon(entry, false, -1, &host, &port);
        saved &= changeManualServer(host, clampToInt(port), false);
    }
    return saved ? "OK" : kNotSaved;
}

wxString IPCServer::handleManualHubList(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    wxString hubs = manualHubsSetting();
    wxString list;
    if (hubs.empty()) return list;
    for (const wxString& entry : IPCRequest::splitFields(hubs)) list << entry << '\n';
    return list;
}

template <int Id>
wxString IPCServer::postReverseClient(const IPCRequest& request) {
    if (request.argument1.empty() || request.argument2.empty()) return kSpecifyReverse;
    wxString host;
    long long port = 0;
    splitAtLastColon(request.argument2, true, kDefaultReversePort, &host, &port);
    Bus::post<Id>(ReversePayload(request.argument1, host, clampToInt(port)));
    return "OK";
}

wxString IPCServer::handleAddReverse(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postReverseClient<EVT_ADD_REVERSE_CLIENT>(request);
}

wxString IPCServer::handleRemoveReverse(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postReverseClient<EVT_REMOVE_REVERSE_CLIENT>(request);
}

wxString IPCServer::handleListReverse(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    outcome = takeListReverseListenFor(request.argument1);
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload(request.argument1));
    return wxString();  // replaced by the list, or by "FAILED"
}

// ---- switches ---------------------------------------------------------------------------------------------------

wxString IPCServer::handleToggleAutoFind(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    return "OK";
}

wxString IPCServer::handleToggleAutoUseAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>();
    return "OK";
}

wxString IPCServer::handleAutoUseClearAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::post<EVT_AUTO_USE_CLEAR_ALL>(ClearAutoUsePayload("*"));
    return "OK";
}

template <int Id>
wxString IPCServer::toggleLookup(const char* key, const wxString& mode) {
    bool on = settingOn(key, false);
    if (mode.empty() || (on && mode.CmpNoCase("OFF") == 0) || (!on && mode.CmpNoCase("ON") == 0))
        Bus::postSignal<Id>();
    return "OK";
}

wxString IPCServer::handleToggleReverse(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "");
}
wxString IPCServer::handleReverseOn(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "ON");
}
wxString IPCServer::handleReverseOff(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "OFF");
}
wxString IPCServer::handleToggleSSLReverse(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "");
}
wxString IPCServer::handleSSLReverseOn(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "ON");
}
wxString IPCServer::handleSSLReverseOff(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "OFF");
}

wxString IPCServer::handleShow(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    return "OK";
}

wxString IPCServer::handleClearLog(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_CLEAR_LOG>();
    return "OK";
}

wxString IPCServer::handleExit(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
    return "OK";
}

// ---- reports ------------------------------------------------------------------------------------------------------

wxString IPCServer::handleList(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    wxString text = wxString::Format("%s IPC, below are the available devices:\n", clientName);
    text += "(Value in brackets = address, * = Auto-Use)\n\n";
    if (host_) text += host_->getStateAsString();
    text += wxString::Format("\nAuto-Find currently %s\n", onOff(settingOn("/General/AutoFind", autoFindDefault())));
    text += wxString::Format("Auto-Use All currently %s\n", onOff(settingOn("/AutoShare/All", false)));
    text += wxString::Format("Reverse Lookup currently %s\n", onOff(settingOn("/General/ReverseLookup", false)));
    text += wxString::Format("Reverse SSL Lookup currently %s\n",
                             onOff(settingOn("/General/SSLReverseLookup", false)));
    text += wxString::Format("%s %s running as a service", clientName, isService_ ? "is" : "not");
    return text;
}

std::string IPCServer::handleGetClientState(const IPCRequest&) {
    return host_ ? host_->getStateAsUtf8XML() : std::string("<state/>\n");
}

wxString IPCServer::handleIsService(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return isService_ ? "TRUE" : "FALSE";
}

wxString IPCServer::handleVersion(const IPCRequest&, std::shared_ptr<ListenFor>&) { return clientVersion; }

wxString IPCServer::handleHelp(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // Each switch entry names the action its keyword would take now.
    auto action = [this](const char* key, bool defaultValue) { return settingOn(key, defaultValue) ? "off" : "on"; };
    const wxString autoUseAll = wxString::Format("Turn auto-use all devices %s", action("/AutoShare/All", false));
    const wxString autoFind =
        wxString::Format("Turn auto-find %s", action("/General/AutoFind", autoFindDefault()));
    const wxString reverse = wxString::Format("Turn reverse lookup %s", action("/General/ReverseLookup", false));
    const wxString sslReverse =
        wxString::Format("Turn reverse SSL lookup %s", action("/General/SSLReverseLookup", false));
    const wxString entries[][2] = {
        {"List devices", "\"LIST\""},
        {"Get the detailed full client state as an XML Document", "GET CLIENT STATE"},
        {"Use a device", "\"USE,<address>[,password]\""},
        {"Stop using a device", "\"STOP USING,<address>\""},
        {"Stop using all devices on all clients", "\"STOP USING ALL[,<address>[:port] | <Nexlume address>]\""},
        {"Stop using all devices just for this client", "\"STOP USING ALL LOCAL\""},
        {"Device Information", "\"DEVICE INFO,<address>\""},
        {"Server Information", "\"SERVER INFO,<server name>\""},
        {"Set device nickname", "\"DEVICE RENAME,<address>,<nickname>\""},
        {"Rename server", "\"SERVER RENAME,<hubaddress:port>,<new name>\""},
        {autoUseAll, "\"AUTO USE ALL\""},
        {"Turn Auto-use all devices on this hub on/off", "\"AUTO USE HUB,<server name>\""},
        {"Turn Auto-use any device on this port on/off", "\"AUTO USE PORT,<address>\""},
        {"Turn Auto-use this device on any port on/off", "\"AUTO USE DEVICE,<address>\""},
        {"Turn Auto-use this device on this port on/off", "\"AUTO USE DEVICE PORT,<address>\""},
        {"Clear all auto-use settings", "\"AUTO USE CLEAR ALL\""},
        {"Specify server to connect to", "\"MANUAL HUB ADD,<address>[:port] | <Nexlume address>\""},
        {"Remove a manually specified hub", "\"MANUAL HUB REMOVE,<address>[:port] | <Nexlume address>\""},
        {"Remove all manually specified hubs", "\"MANUAL HUB REMOVE ALL\""},
        {"Add a reverse client to the server", "\"ADD REVERSE,<server serial>,<client address[:port]>\""},
        {"Remove a reverse client from the server", "\"REMOVE REVERSE,<server serial>,<client address[:port]>\""},
        {"List all reverse clients", "\"LIST REVERSE,<server serial>\""},
        {"List manually specified hubs", "\"MANUAL HUB LIST\""},
        {"Clear client log", "\"CLEAR LOG\""},
        {"Set a custom device event", "\"CUSTOM EVENT,<address>,<event>\""},
        {autoFind, "\"AUTOFIND\""},
        {reverse, "\"REVERSE\""},
        {sslReverse, "\"SSLREVERSE\""},
        {"Shutdown the client", "\"EXIT\""},
        {"Help", "\"HELP\""},
    };
    wxString text = wxString::Format("\n%s (v%s) API commands (<> = required, [] = optional, | = OR):\n\n",
                                     clientName, clientVersion);
    for (const auto& entry : entries) text += wxString::Format("%s:\n    %s\n", entry[0], entry[1]);
    wxAppConsole* app = wxAppConsole::GetInstance();
    wxString program = (app && app->argc > 0) ? wxString(app->argv[0]) : wxString("Quorvane");
    text += wxString::Format("\nE.g: To get a list of devices, %s -t \"LIST\"", program);
    text += wxString::Format("\nE.g: Use a device, %s -t \"USE,QNAP.114\"", program);
    return text;
}

// ---- serialized events and remote configuration ------------------------------------------------------------------

wxString IPCServer::handleSerializedEvent(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString error;
    std::unique_ptr<wxThreadEvent> event = SerializedEvent::parse(request.restAfterComma(1), &error);
    if (!event) {
        wxLogWarning("IPC Server refused a serialized event: %s", error);
        return error;
    }
    // Hook changes and kernel driver commands: only root or the client's own user.
    wxString refusal = ConfigKeyGuard::checkSerializedEvent(*event, request.origin);
    if (!refusal.empty()) return refusal;
    wxLogInfo("IPC Server posts serialized event %d", event->GetId());
    Bus::queue(event.release());
    return "OK";
}

wxString IPCServer::handleConfigWriteString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Write, request.origin, &key);
    if (!refusal.empty()) return refusal;
    if (settings_ && !settings_->configWriteString(key, request.restAfterComma(2))) return kNotSaved;
    return "OK";
}

wxString IPCServer::handleConfigWriteBool(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Write, request.origin, &key);
    if (!refusal.empty()) return refusal;
    if (settings_ && !settings_->configWriteBool(key, IPCRequest::isTrue(request.argument2))) return kNotSaved;
    return "OK";
}

wxString IPCServer::handleConfigWriteInt(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Write, request.origin, &key);
    if (!refusal.empty()) return refusal;
    if (settings_ && !settings_->configWriteInt(key, clampToInt(IPCRequest::leadingNumber(request.argument2)),
                                                IPCRequest::isTrue(request.argument3)))
        return kNotSaved;
    return "OK";
}

wxString IPCServer::handleConfigReadString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    wxString defaultValue = request.hasArgument2 ? request.restAfterComma(2) : wxString();
    return StoredSetting::readString(settings_, key, defaultValue);
}

wxString IPCServer::handleConfigReadLong(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    long long defaultValue = IPCRequest::leadingNumber(request.argument2);
    long defaultLong = defaultValue > LONG_MAX ? LONG_MAX : defaultValue < LONG_MIN ? LONG_MIN : static_cast<long>(defaultValue);
    long value = StoredSetting::readLong(settings_, key, defaultLong);
    return wxString::Format("%d", static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value))));
}

wxString IPCServer::handleConfigReadBool(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    wxString key;
    wxString refusal = ConfigKeyGuard::check(request.argument1, ConfigKeyGuard::Access::Read, request.origin, &key);
    if (!refusal.empty()) return refusal;
    bool defaultValue = IPCRequest::isTrue(request.argument2);
    return StoredSetting::readBool(settings_, key, defaultValue) ? "TRUE" : "FALSE";
}

wxString IPCServer::handleGetConnectionIpAsString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    auto connectionId = static_cast<uint16_t>(IPCRequest::leadingNumber(request.argument1) & 0xffff);
    return settings_ ? settings_->getConnectionIpAsString(connectionId) : wxString();
}

wxString IPCServer::handleGetSSLPeerInfoString(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    auto connectionId = static_cast<uint16_t>(IPCRequest::leadingNumber(request.argument1) & 0xffff);
    return settings_ ? settings_->getSSLPeerInfoString(connectionId) : wxString();
}

wxString IPCServer::handleDeleteConfigOnExit(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    if (settings_) settings_->flags.deleteConfigOnExit = true;
    return "OK";
}
