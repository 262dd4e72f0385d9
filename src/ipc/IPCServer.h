// IPCServer: the text command interface of a running client. Endpoint threads hand each request to the
// main thread (RequestHandOff: this server's own main-thread queue) and wait (bounded) for its answer; the
// main thread parses the request, runs the command that the command table names and answers. A few
// commands then make the requesting thread wait, up to 3000 ms, for a later outcome (CommandOutcomes).
// The commands themselves are groups cut by what they act on: DeviceCommands, ServerCommands,
// SwitchCommands, ReportCommands and SettingCommands.
//
// Ownership: created and deleted by the client core; the command host is not owned. The subclass stops its
// endpoint threads in shutdown(), before the parts here go.
// Threading: construction, shutdown() and dispatch() on the main thread; processIPCRequest() on endpoint
// threads only (it blocks). The subclass supplies the endpoints (start/shutdown).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <wx/object.h>
#include <wx/string.h>

#include "ipc/CommandContext.h"
#include "ipc/CommandOutcomes.h"
#include "ipc/CommandTable.h"
#include "ipc/DeviceCommands.h"
#include "ipc/ListenFor.h"
#include "ipc/ReportCommands.h"
#include "ipc/RequestHandOff.h"
#include "ipc/RequestOrigin.h"
#include "ipc/ServerCommands.h"
#include "ipc/SettingCommands.h"
#include "ipc/SwitchCommands.h"
#include "ipc/SyncClass.h"

class CommandHost;

class IPCServer : public wxObject {
public:
    static constexpr std::chrono::milliseconds answerWait{10000};   // main thread's answer
    static constexpr std::chrono::milliseconds outcomeWait{3000};   // later outcome of a command
    static const char* const clientName;                           // "Quorvane Client"
    static const char* const clientVersion;                        // "5.4.7"

    // `host` (not owned; may be null in tests) answers the commands that need the running client.
    IPCServer(CommandHost* host, bool isService);
    ~IPCServer() override;

    // Opens the endpoints; false when the command interface cannot run.
    virtual bool start() = 0;
    // Unbinds the command events and answers every pending request "ERROR: shutting down".
    // Subclasses extend it to stop their endpoints. Safe to call more than once.
    virtual void shutdown();

    // Endpoint thread: hands `request` to the main thread and returns the answer. Never waits longer
    // than answerWait + outcomeWait; "ERROR: no answer" when the main thread does not answer in time,
    // "ERROR: shutting down" when the server stops meanwhile. `origin` tells who sent it (the one-argument
    // form: nobody known, as on the pipes).
    wxString processIPCRequest(const wxString& request);
    wxString processIPCRequest(const wxString& request, const RequestOrigin& origin);
    // The same, with the answer as the UTF-8 bytes the endpoints send (a large report is passed on as
    // built, with no wide-text copy).
    std::string processIPCRequestUtf8(const wxString& request, const RequestOrigin& origin);
    // The same, for a request received as the bytes an endpoint read: bytes that are not UTF-8 are answered
    // "ERROR: request is not UTF-8" (logged within the log budget) and reach no command.
    std::string processIPCRequestBytes(const std::string& bytes, const RequestOrigin& origin);

    // Main thread: parses and runs one request through the command table; `outcome` receives the
    // ListenFor that a command attached.
    virtual wxString dispatch(const wxString& request, const RequestOrigin& origin,
                              std::shared_ptr<ListenFor>& outcome);

    // Reads a device address (CommandContext::determineQualifiedAddress).
    bool determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId);

    // The later outcomes (CommandOutcomes), taken and completed on the main thread.
    std::shared_ptr<ListenFor> takeDeviceListenFor(uint32_t address, uint16_t connectionId,
                                                   ListenFor::USE_TYPE type);
    std::shared_ptr<ListenFor> takeListReverseListenFor(const wxString& serverSerial);
    void completeDeviceOutcomes(uint32_t address, uint16_t connectionId, bool inUse, bool inUseByThisClient);
    void completeListReverseOutcomes(const wxString& serverSerial, const wxString& list);

    // How many outcomes requesting threads still wait for.
    size_t pendingOutcomes();
    // Any thread: how many requests wait for the main thread to answer them.
    size_t pendingRequests();

    // Shorter waits for tests (set before requests arrive).
    void setWaits(std::chrono::milliseconds answer, std::chrono::milliseconds outcome) {
        answerWait_ = answer;
        outcomeWait_ = outcome;
    }

    bool isService() const { return context_.isService; }
    bool isStopping() const { return handOff_.stopped(); }

    // Any thread: whether a log line caused by a request of `origin` may be written now
    // (CommandContext::mayLog: other users' lines are limited to about one a second).
    bool mayLog(const RequestOrigin& origin) { return context_.mayLog(origin); }

protected:
    CommandHost* host() const { return context_.host; }

private:
    // Endpoint thread: hands the request over and waits for its answer (text or UTF-8 bytes).
    SyncClass::Answer exchange(const wxString& request, const RequestOrigin& origin);
    // Main thread: the answer to one handed-over request.
    SyncClass::Answer answer(const wxString& request, const RequestOrigin& origin);
    // Main thread: runs a command that answers in UTF-8 bytes into *bytes; false when the request names no
    // such command or is refused (dispatch() then answers and logs it).
    bool answerInUtf8(const wxString& received, const RequestOrigin& origin, std::string* bytes);

    std::chrono::milliseconds answerWait_ = answerWait;
    std::chrono::milliseconds outcomeWait_ = outcomeWait;
    CommandOutcomes outcomes_;
    CommandContext context_;
    DeviceCommands deviceCommands_{context_};
    ServerCommands serverCommands_{context_};
    SwitchCommands switchCommands_{context_};
    ReportCommands reportCommands_{context_};
    SettingCommands settingCommands_{context_};
    CommandTable commandTable_;
    RequestHandOff handOff_;  // last: its queued requests are dropped before the parts they use go
};
