// IPCServer: the text command interface of a running client. Endpoint threads hand each request to the
// main thread as event 91 and wait (bounded) for its answer; the main thread parses the request, runs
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
#include <mutex>
#include <vector>

#include <wx/event.h>
#include <wx/object.h>
#include <wx/string.h>

#include "ipc/IPCRequest.h"
#include "ipc/ListenFor.h"

class Application;
class LocalApplication;
class SyncClass;

class IPCServer : public wxObject {
public:
    static constexpr std::chrono::milliseconds answerWait{10000};   // main thread's answer
    static constexpr std::chrono::milliseconds outcomeWait{3000};   // later outcome of a command
    static const char* const clientName;                           // "Quorvane Client"
    static const char* const clientVersion;                        // "5.4.7"

    IPCServer(LocalApplication* application, bool isService);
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
    // "ERROR: shutting down" when the server stops meanwhile.
    wxString processIPCRequest(const wxString& request);

    // Main thread: handler of event 91.
    void processIPCRequestInGUIThread(wxThreadEvent& event);
    // Main thread: parses and runs one request through the command table; `outcome` receives the
    // ListenFor that a command attached.
    virtual wxString dispatch(const wxString& request, std::shared_ptr<ListenFor>& outcome);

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

    // Shorter waits for tests (set before requests arrive).
    void setWaits(std::chrono::milliseconds answer, std::chrono::milliseconds outcome) {
        answerWait_ = answer;
        outcomeWait_ = outcome;
    }

    bool isService() const { return isService_; }
    bool isStopping() const { return stopFlag_.load(); }

protected:
    LocalApplication* application() const { return application_; }

private:
    using CommandHandler = wxString (IPCServer::*)(const IPCRequest&, std::shared_ptr<ListenFor>&);
    struct CommandEntry {
        const char* keyword;
        CommandHandler handler;
    };
    static const std::vector<CommandEntry>& commandTable();

    void bindEvents();
    void unbindEvents();
    wxString waitForOutcome(const std::shared_ptr<ListenFor>& listenFor, const wxString& answer);
    bool addPending(const std::shared_ptr<SyncClass>& sync);
    bool isPending(const std::shared_ptr<SyncClass>& sync);
    void removePending(const std::shared_ptr<SyncClass>& sync);
    bool settingOn(const wxString& key, bool defaultValue) const;

    wxString handleExit(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome);
    wxString handleHelp(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome);
    wxString handleIsService(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome);
    wxString handleShow(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome);
    wxString handleVersion(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome);

    std::atomic<bool> stopFlag_{false};
    const bool isService_;
    LocalApplication* application_;  // not owned
    Application* settings_;          // the same object, seen through its configuration interface
    bool eventsBound_ = false;
    std::chrono::milliseconds answerWait_ = answerWait;
    std::chrono::milliseconds outcomeWait_ = outcomeWait;

    std::mutex listenersLock_;
    std::vector<std::shared_ptr<ListenFor>> listeners_;
    std::mutex pendingLock_;
    std::vector<std::shared_ptr<SyncClass>> pending_;  // requests waiting for the main thread
};
