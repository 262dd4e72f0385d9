/*
 * Carries each command request from an endpoint thread to the main thread and back. The
 * processIPCRequest forms all go through exchange, which hands the text to handOff_; on the main
 * thread answer first tries a command that answers in UTF-8 bytes, else dispatch, which checks the
 * request, runs its command-table row and may attach a ListenFor. exchange then waits for that
 * outcome in outcomes_ and releases it. The remaining methods pass outcome bookkeeping and address
 * parsing on to outcomes_ and context_.
 */
#include "ipc/IPCServer.h"

#include <wx/log.h>

#include "foundation/EventBus.h"
#include "foundation/ProductInfo.h"
#include "ipc/ConfigQuota.h"
#include "ipc/IPCRequest.h"
#include "ipc/ProtectedCommands.h"

const char* const IPCServer::clientName = ProductInfo::clientName;
const char* const IPCServer::clientVersion = ProductInfo::version;

// handOff_ gets two callbacks: the first answers a request on the main thread, the second gives a
// ListenFor back to outcomes_.
IPCServer::IPCServer(CommandHost* host, bool isService)
    : context_(host, isService, outcomes_),
      handOff_([this](const wxString& request, const RequestOrigin& origin) { return answer(request, origin); },
               [this](const std::shared_ptr<ListenFor>& outcome) { outcomes_.release(outcome); }) {
    // Every group adds its rows before any request can be answered; dispatch takes the first row
    // whose keyword matches, so this order decides between duplicate keywords.
    deviceCommands_.addTo(commandTable_);
    serverCommands_.addTo(commandTable_);
    switchCommands_.addTo(commandTable_);
    reportCommands_.addTo(commandTable_);
    settingCommands_.addTo(commandTable_);
    // Without a Bus target outcomes_ stays unbound, though the command table is already filled.
    if (!Bus::target()) {
        wxLogError("IPC Server has no application object to receive requests");
        return;
    }
    outcomes_.bind();
}

IPCServer::~IPCServer() {
    outcomes_.unbind();
    handOff_.stop();
}

void IPCServer::shutdown() {
    outcomes_.unbind();
    handOff_.stop();
    // Cancelling after the hand-off stops lets threads still waiting for an outcome answer at once
    // instead of after outcomeWait_.
    outcomes_.cancelAll();
}

wxString IPCServer::processIPCRequest(const wxString& request) {
    return processIPCRequest(request, RequestOrigin::unknown());
}

wxString IPCServer::processIPCRequest(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer answer = exchange(request, origin);
    // The answer holds either text or UTF-8 bytes; whichever it holds is converted once.
    return answer.inUtf8 ? wxString::FromUTF8(answer.utf8.data(), answer.utf8.size()) : answer.text;
}

std::string IPCServer::processIPCRequestUtf8(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer answer = exchange(request, origin);
    return answer.inUtf8 ? std::move(answer.utf8) : answer.text.utf8_string();
}

std::string IPCServer::processIPCRequestBytes(const std::string& bytes, const RequestOrigin& origin) {
    const wxString request = wxString::FromUTF8(bytes.data(), bytes.size());
    // FromUTF8 gives an empty string for invalid UTF-8, so empty output from non-empty input marks
    // bad bytes; empty input goes on as an empty request.
    if (request.empty() && !bytes.empty()) {
        if (mayLog(origin))
            wxLogWarning("IPC Server received a request that is not UTF-8 (%lu bytes)",
                         static_cast<unsigned long>(bytes.size()));
        return "ERROR: request is not UTF-8";
    }
    return processIPCRequestUtf8(request, origin);
}

SyncClass::Answer IPCServer::exchange(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer result;
    // Checked before logging, so a stopped server neither logs nor queues the request.
    if (handOff_.stopped()) {
        result.text = CommandAnswers::shuttingDown;
        return result;
    }
    if (mayLog(origin)) wxLogInfo("IPC request: %s", IPCRequest::textForLog(request));
    SyncClass::Answer answer;
    switch (handOff_.handOver(request, origin, answerWait_, &answer)) {
        case RequestHandOff::Result::Stopped:
            result.text = CommandAnswers::shuttingDown;
            return result;
        case RequestHandOff::Result::TimedOut:
            if (mayLog(origin)) wxLogWarning("IPC request not answered in time: %s", IPCRequest::textForLog(request));
            result.text = CommandAnswers::noAnswer;
            return result;
        case RequestHandOff::Result::Answered:
            break;
    }
    // Without a ListenFor the main thread's answer is final, in whichever form it came.
    if (!answer.listenFor) return answer;
    bool timedOut = false;
    CommandOutcomes::Reply reply =
        outcomes_.wait(answer.listenFor, answer.text, outcomeWait_, CommandAnswers::shuttingDown, &timedOut);
    result.text = reply.text;
    result.utf8 = std::move(reply.utf8);
    result.inUtf8 = reply.inUtf8;
    // Released whether the outcome came, timed out or was cancelled.
    outcomes_.release(answer.listenFor);
    if (timedOut && mayLog(origin))
        wxLogWarning("IPC request %s answered %s: %s within %lld ms", IPCRequest::textForLog(request), result.text,
                     answer.listenFor->missingOutcome(), static_cast<long long>(outcomeWait_.count()));
    return result;
}

SyncClass::Answer IPCServer::answer(const wxString& request, const RequestOrigin& origin) {
    SyncClass::Answer answer;
    // A command with a UTF-8 handler answers first; listenFor is set only by dispatch.
    answer.inUtf8 = answerInUtf8(request, origin, &answer.utf8);
    if (!answer.inUtf8) answer.text = dispatch(request, origin, answer.listenFor);
    return answer;
}

bool IPCServer::answerInUtf8(const wxString& received, const RequestOrigin& origin, std::string* bytes) {
    IPCRequest request(received);
    request.origin = origin;
    for (const CommandRow& row : commandTable_) {
        if (!row.utf8Handler || request.keyword != row.keyword) continue;
        // A refused request goes on to dispatch, which answers with the refusal and logs it.
        if (!ProtectedCommands::check(request).empty()) return false;
        *bytes = row.utf8Handler(request);
        return true;
    }
    return false;
}

wxString IPCServer::dispatch(const wxString& received, const RequestOrigin& origin,
                             std::shared_ptr<ListenFor>& outcome) {
    IPCRequest request(received);
    request.origin = origin;
    wxString refusal = ProtectedCommands::check(request);
    if (refusal.empty()) refusal = ConfigQuota::checkStoringRequest(context_.settings, request);
    if (!refusal.empty()) {
        if (mayLog(origin)) wxLogWarning("IPC Server refused %s: %s", request.keyword, refusal);
        return refusal;
    }
    // A row with both handlers answers through the text one; a UTF-8-only row reaches this loop
    // when dispatch is called directly rather than through answer.
    for (const CommandRow& row : commandTable_) {
        if (request.keyword != row.keyword) continue;
        if (row.handler) return row.handler(request, outcome);
        const std::string bytes = row.utf8Handler(request);
        return wxString::FromUTF8(bytes.data(), bytes.size());
    }
    if (mayLog(origin))
        wxLogWarning("IPC Server received an unknown request: %s", IPCRequest::textForLog(received).Left(200));
    // The answer quotes the whole request, while the log masks it and keeps at most 200
    // characters.
    return wxString::Format("ERROR: Unknown IPC request \"%s\"", received);
}

bool IPCServer::determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId) {
    return context_.determineQualifiedAddress(text, address, connectionId);
}

std::shared_ptr<ListenFor> IPCServer::takeDeviceListenFor(uint32_t address, uint16_t connectionId,
                                                          ListenFor::USE_TYPE type) {
    return outcomes_.takeDevice(address, connectionId, type);
}

std::shared_ptr<ListenFor> IPCServer::takeListReverseListenFor(const wxString& serverSerial) {
    return outcomes_.takeListReverse(serverSerial);
}

void IPCServer::completeDeviceOutcomes(uint32_t address, uint16_t connectionId, bool inUse, bool inUseByThisClient) {
    outcomes_.completeDevice(address, connectionId, inUse, inUseByThisClient);
}

void IPCServer::completeListReverseOutcomes(const wxString& serverSerial, const wxString& list) {
    outcomes_.completeListReverse(serverSerial, list);
}

size_t IPCServer::pendingOutcomes() { return outcomes_.pending(); }

size_t IPCServer::pendingRequests() { return handOff_.pendingRequests(); }
