#include "ipc/IPCServer.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/log.h>

#include "core/LocalApplication.h"
#include "core/ProductInfo.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "ipc/IPCRequestPayload.h"
#include "ipc/SyncClass.h"

const char* const IPCServer::clientName = ProductInfo::clientName;
const char* const IPCServer::clientVersion = ProductInfo::version;

namespace {
const char* const kShuttingDown = "ERROR: shutting down";
const char* const kNoAnswer = "ERROR: no answer";
}  // namespace

// Every keyword of the command interface and its handler. Keywords are compared whole and exactly
// (the request's keyword is already upper-case), so no keyword shadows another.
const std::vector<IPCServer::CommandEntry>& IPCServer::commandTable() {
    static const std::vector<CommandEntry> table = {
        {"EXIT", &IPCServer::handleExit},
        {"HELP", &IPCServer::handleHelp},
        {"IS SERVICE", &IPCServer::handleIsService},
        {"SHOW", &IPCServer::handleShow},
        {"VERSION", &IPCServer::handleVersion},
    };
    return table;
}

IPCServer::IPCServer(LocalApplication* application, bool isService)
    : isService_(isService), application_(application), settings_(application) {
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
    Bus::bind<EVT_IPC_REQUEST>(this, &IPCServer::processIPCRequestInGUIThread);
    eventsBound_ = true;
}

void IPCServer::unbindEvents() {
    if (!eventsBound_) return;
    Bus::unbind<EVT_IPC_REQUEST>(this, &IPCServer::processIPCRequestInGUIThread);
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

bool IPCServer::isPending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return std::find(pending_.begin(), pending_.end(), sync) != pending_.end();
}

void IPCServer::removePending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), sync), pending_.end());
}

wxString IPCServer::processIPCRequest(const wxString& request) {
    auto sync = std::make_shared<SyncClass>();
    if (!addPending(sync)) return kShuttingDown;
    wxLogInfo("IPC request: %s", IPCRequest::textForLog(request));
    Bus::post<EVT_IPC_REQUEST>(IPCRequestPayload(sync, request));
    std::optional<SyncClass::Answer> answer = sync->reply.waitFor(answerWait_);
    removePending(sync);
    if (!answer) {
        if (stopFlag_) return kShuttingDown;
        wxLogWarning("IPC request not answered in time: %s", IPCRequest::textForLog(request));
        return kNoAnswer;
    }
    if (!answer->listenFor) return answer->text;
    wxString text = waitForOutcome(answer->listenFor, answer->text);
    releaseListenFor(answer->listenFor);
    return text;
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
    answer.text = dispatch(payload->request, answer.listenFor);
    std::shared_ptr<ListenFor> listenFor = answer.listenFor;
    if (!payload->sync->reply.answer(std::move(answer)) && listenFor) releaseListenFor(listenFor);
}

wxString IPCServer::dispatch(const wxString& received, std::shared_ptr<ListenFor>& outcome) {
    IPCRequest request(received);
    for (const CommandEntry& entry : commandTable()) {
        if (request.keyword == entry.keyword) return (this->*entry.handler)(request, outcome);
    }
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

bool IPCServer::settingOn(const wxString& key, bool defaultValue) const {
    return settings_ ? settings_->configReadBool(key, defaultValue) : defaultValue;
}

wxString IPCServer::handleExit(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
    return "OK";
}

wxString IPCServer::handleShow(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    return "OK";
}

wxString IPCServer::handleIsService(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return isService_ ? "TRUE" : "FALSE";
}

wxString IPCServer::handleVersion(const IPCRequest&, std::shared_ptr<ListenFor>&) { return clientVersion; }

wxString IPCServer::handleHelp(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    auto onOff = [this](const char* key, bool defaultValue) { return settingOn(key, defaultValue) ? "off" : "on"; };
    bool autoFindDefault = settings_ ? settings_->autoFind : true;
    const wxString autoUseAll = wxString::Format("Turn auto-use all devices %s", onOff("/AutoShare/All", false));
    const wxString autoFind = wxString::Format("Turn auto-find %s", onOff("/General/AutoFind", autoFindDefault));
    const wxString reverse = wxString::Format("Turn reverse lookup %s", onOff("/General/ReverseLookup", false));
    const wxString sslReverse =
        wxString::Format("Turn reverse SSL lookup %s", onOff("/General/SSLReverseLookup", false));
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
    wxString program = (wxAppConsole::GetInstance() && wxAppConsole::GetInstance()->argc > 0) ? wxString(wxAppConsole::GetInstance()->argv[0]) : wxString("Quorvane");
    text += wxString::Format("\nE.g: To get a list of devices, %s -t \"LIST\"", program);
    text += wxString::Format("\nE.g: Use a device, %s -t \"USE,QNAP.114\"", program);
    return text;
}
