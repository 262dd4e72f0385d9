// IPCServer: the text command interface of a running client. Endpoint threads hand each request to the
// main thread as EVT_IPC_REQUEST and wait (bounded) for its answer; the main thread parses the request, runs
// the command found in the command table and answers. A few commands then make the requesting thread
// wait, up to 3000 ms, for a later outcome (ListenFor).
//
// Ownership: created and deleted by the client core; the application pointer is not owned.
// Threading: construction, shutdown() and every handler on the main thread; processIPCRequest() on
// endpoint threads only (it blocks). The subclass supplies the endpoints (start/connectionThreadRoutine).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include <wx/event.h>
#include <wx/object.h>
#include <wx/string.h>

#include "ipc/IPCRequest.h"
#include "ipc/ListenFor.h"
#include "ipc/RequestOrigin.h"
#include "ipc/SyncClass.h"
#include "foundation/EventBus.h"

class Application;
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
    // The named-pipe reader's body.
    virtual void connectionThreadRoutine() = 0;

    // Endpoint thread: hands `request` to the main thread and returns the answer. Never waits longer
    // than answerWait + outcomeWait; "ERROR: no answer" when the main thread does not answer in time,
    // "ERROR: shutting down" when the server stops meanwhile. `origin` tells who sent it (the one-argument
    // form: nobody known, as on the pipes).
    wxString processIPCRequest(const wxString& request);
    wxString processIPCRequest(const wxString& request, const RequestOrigin& origin);
    // The same, with the answer as the UTF-8 bytes the endpoints send (a large report is passed on as
    // built, with no wide-text copy).
    std::string processIPCRequestUtf8(const wxString& request, const RequestOrigin& origin);

    // Main thread: handler of EVT_IPC_REQUEST.
    void processIPCRequestInGUIThread(wxThreadEvent& event);
    // Main thread: handler of EVT_DEVICE_STATE_CHANGE; completes the device outcomes of that device, then passes it on.
    void handleDeviceEvent(wxThreadEvent& event);
    // Main thread: handler of EVT_LIST_REVERSE_CLIENTS_ACK; completes the reverse-client-list outcomes, then passes
    // it on.
    void handleListReverseClientsAck(wxThreadEvent& event);
    // Main thread: parses and runs one request through the command table; `outcome` receives the
    // ListenFor that a command attached.
    virtual wxString dispatch(const wxString& request, const RequestOrigin& origin,
                              std::shared_ptr<ListenFor>& outcome);

    // Reads a device address: "<server hostname>.<decimal address>" (split at the last '.'; the hostname
    // must name a live server) or one decimal 64-bit number (low 32 bits the address, the next 16 the
    // connection id). False when the text is neither.
    bool determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId);

    // Main thread: create a ListenFor and add it to the listeners list.
    std::shared_ptr<ListenFor> takeDeviceListenFor(uint32_t address, uint16_t connectionId,
                                                   ListenFor::USE_TYPE type);
    std::shared_ptr<ListenFor> takeListReverseListenFor(const wxString& serverSerial);
    // Any thread: removes every occurrence of `listenFor` from the list.
    void releaseListenFor(const std::shared_ptr<ListenFor>& listenFor);
    // Main thread: completes the device outcomes of (address, connectionId). `inUse` is the in-use bit
    // of the device's state; `inUseByThisClient` whether this client holds it.
    void completeDeviceOutcomes(uint32_t address, uint16_t connectionId, bool inUse, bool inUseByThisClient);
    // Main thread: completes every reverse-client-list outcome of exactly `serverSerial` with `list`.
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

    bool isService() const { return isService_; }
    bool isStopping() const { return stopFlag_.load(); }

protected:
    CommandHost* host() const { return host_; }

private:
    using CommandHandler = wxString (IPCServer::*)(const IPCRequest&, std::shared_ptr<ListenFor>&);
    // A command whose answer is built as UTF-8 bytes (large reports).
    using Utf8Handler = std::string (IPCServer::*)(const IPCRequest&);
    struct CommandEntry {
        const char* keyword;
        CommandHandler handler;
        Utf8Handler utf8Handler = nullptr;  // set in place of `handler`
    };
    static const std::vector<CommandEntry>& commandTable();

    void bindEvents();
    void unbindEvents();
    wxString waitForOutcome(const std::shared_ptr<ListenFor>& listenFor, const wxString& answer);
    // Endpoint thread: hands the request over and waits for its answer (text or UTF-8 bytes).
    SyncClass::Answer exchange(const wxString& request, const RequestOrigin& origin);
    // Main thread: runs a command that answers in UTF-8 bytes into *bytes; false when the request names no
    // such command or is refused (dispatch() then answers and logs it).
    bool answerInUtf8(const wxString& received, const RequestOrigin& origin, std::string* bytes);
    bool addPending(const std::shared_ptr<SyncClass>& sync);
    bool isPending(const std::shared_ptr<SyncClass>& sync);
    void removePending(const std::shared_ptr<SyncClass>& sync);
    bool settingOn(const wxString& key, bool defaultValue) const;
    bool autoFindDefault() const;
    wxString manualHubsSetting() const;

#define QV_IPC_HANDLER(name) wxString name(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome)
    // devices
    QV_IPC_HANDLER(handleUseAddress);
    QV_IPC_HANDLER(handleStopUsingAddress);
    QV_IPC_HANDLER(handleSetDeviceNickname);
    QV_IPC_HANDLER(handleCustomEvent);
    QV_IPC_HANDLER(handleAutoUsePort);
    QV_IPC_HANDLER(handleAutoUseDevice);
    QV_IPC_HANDLER(handleAutoUseDevicePort);
    QV_IPC_HANDLER(handleDeviceInfo);
    // servers and server lists
    QV_IPC_HANDLER(handleServerInfo);
    QV_IPC_HANDLER(handleServerRename);
    QV_IPC_HANDLER(handleAutoUseHub);
    QV_IPC_HANDLER(handleStopUsingAll);
    QV_IPC_HANDLER(handleStopUsingAllLocal);
    QV_IPC_HANDLER(handleManualHubAdd);
    QV_IPC_HANDLER(handleManualHubRemove);
    QV_IPC_HANDLER(handleManualHubRemoveAll);
    QV_IPC_HANDLER(handleManualHubList);
    QV_IPC_HANDLER(handleAddReverse);
    QV_IPC_HANDLER(handleRemoveReverse);
    QV_IPC_HANDLER(handleListReverse);
    // switches
    QV_IPC_HANDLER(handleToggleAutoFind);
    QV_IPC_HANDLER(handleToggleAutoUseAll);
    QV_IPC_HANDLER(handleAutoUseClearAll);
    QV_IPC_HANDLER(handleToggleReverse);
    QV_IPC_HANDLER(handleReverseOn);
    QV_IPC_HANDLER(handleReverseOff);
    QV_IPC_HANDLER(handleToggleSSLReverse);
    QV_IPC_HANDLER(handleSSLReverseOn);
    QV_IPC_HANDLER(handleSSLReverseOff);
    QV_IPC_HANDLER(handleShow);
    QV_IPC_HANDLER(handleClearLog);
    QV_IPC_HANDLER(handleExit);
    // reports
    QV_IPC_HANDLER(handleList);
    std::string handleGetClientState(const IPCRequest& request);
    QV_IPC_HANDLER(handleHelp);
    QV_IPC_HANDLER(handleIsService);
    QV_IPC_HANDLER(handleVersion);
    // serialized events and remote configuration
    QV_IPC_HANDLER(handleSerializedEvent);
    QV_IPC_HANDLER(handleConfigWriteString);
    QV_IPC_HANDLER(handleConfigWriteBool);
    QV_IPC_HANDLER(handleConfigWriteInt);
    QV_IPC_HANDLER(handleConfigReadString);
    QV_IPC_HANDLER(handleConfigReadLong);
    QV_IPC_HANDLER(handleConfigReadBool);
    QV_IPC_HANDLER(handleGetConnectionIpAsString);
    QV_IPC_HANDLER(handleGetSSLPeerInfoString);
    QV_IPC_HANDLER(handleDeleteConfigOnExit);
#undef QV_IPC_HANDLER

    // Shared bodies: a device command that posts one QualifiedAddressPayload event.
    template <int Id>
    wxString postForAddress(const IPCRequest& request, const char* refusal);
    // "REVERSE"/"SSLREVERSE" with mode "", "ON" or "OFF".
    template <int Id>
    wxString toggleLookup(const char* key, const wxString& mode);
    template <int Id>
    wxString postReverseClient(const IPCRequest& request);
    // The manual list commands: an add or removal through the host (removals also posted, for the
    // connection manager). False / kNotSaved when the changed list could not be saved.
    wxString changeManualHub(const IPCRequest& request, bool add);
    bool changeManualServer(const wxString& host, int port, bool add);
    bool changeRendezvousAddress(const wxString& address, bool add);

    std::atomic<bool> stopFlag_{false};
    const bool isService_;
    CommandHost* host_;  // not owned
    Application* settings_;     // the host's settings
    bool eventsBound_ = false;
    std::chrono::milliseconds answerWait_ = answerWait;
    std::chrono::milliseconds outcomeWait_ = outcomeWait;

    std::mutex listenersLock_;
    std::vector<std::shared_ptr<ListenFor>> listeners_;
    std::mutex pendingLock_;
    std::vector<std::shared_ptr<SyncClass>> pending_;  // requests waiting for the main thread
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
