// LocalApplication: the client core and its start-up. Embedded in the console and desktop application
// shells. It is the program's Application (configuration and run flags) and the command table's host
// (state reports), and it wires the parts: the command line and one-shot actions (StartOptions,
// OneShotActions), the replies to the user (UserReplies), the mirror of servers and devices and its feed,
// the driver bridge (DriverBridgeHolder), the use flow, the command server, the mode controller, the
// connection manager with the discovery services (LookupServiceSet), and the end of the run (ExitSequence);
// its configuration operations are ConfigFileAccess's, its edits of the manual list ManualListEdits's.
// It owns the program's timer service and hands it to every part that waits for a time or a period.
//
// Ownership: owns every part it names, as values or std::unique_ptr; the window interaction is the shell's.
// Threading: constructed, started and shut down on the main thread; every handler runs on the main thread.
// The configuration operations may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>

#include "app/ConfigFileAccess.h"
#include "app/ConnectionManagerLink.h"
#include "app/DriverBridgeHolder.h"
#include "app/ExitSequence.h"
#include "app/ManualListEdits.h"
#include "app/StartOptions.h"
#include "app/StateMirrorFeed.h"
#include "app/UserReplies.h"
#include "core/ConfigStore.h"
#include "core/LookupSwitches.h"
#include "core/StateMirror.h"
#include "core/StateReports.h"
#include "core/UsageHost.h"
#include "foundation/Application.h"
#include "foundation/MainThreadQueue.h"
#include "foundation/TimerService.h"
#include "ipc/CommandHost.h"
#include "link/DataPathLoop.h"
#include "link/LargeBlockPool.h"
#include "link/SharedFrameBudget.h"
#include "link/DriverSinkSlot.h"

class ConnectionManager;
class Controller;
class CustomCommands;
class CustomLog;
class DebugMode;
class DeviceUsage;
class LocalDriverControlHost;
class LocalUsageHost;
class PosixIPCServer;
class PowerNotifier;
class SignalWatcher;
class UserInteraction;

class LocalApplication : public Application, public CommandHost, private ExitSequence::Host {
public:
    explicit LocalApplication(wxAppConsole* host);
    ~LocalApplication() override;

    // Start-up entry of both shells: parses the command line, runs at most one one-shot action or hands
    // over to a running instance; otherwise start(). True only when start() ran and succeeded.
    bool OnInitImpl();
    void OnInitCmdLineImpl(wxCmdLineParser& parser);
    bool OnCmdLineParsedImpl(wxCmdLineParser& parser);

    // The normal start-up; false stops the program (status 0, or 1 when the configuration is refused).
    bool start();

    // A yes/no question; in daemon mode logs and answers wxYES. Returns wxYES (2) or wxNO (8).
    int askQuestion(const wxString& text, int style) { return replies.ask(text, style); }

    // What the command line asked; written once by OnCmdLineParsedImpl (tests may set it before start).
    StartOptions& startOptions() { return options; }
    // Opens the configuration; false (after saying why) when the file is refused.
    bool initializeAndLoadConfig();

    // Application
    bool configReadGroup(const wxString& group, ConfigEntries* entries) override;
    bool configUsage(const wxString& key, ConfigUsage* usage) override;
    bool configWriteUnsaved(const wxString& key, const wxString& text) override;
    bool configFlush() override;
    wxString getConnectionIpAsString(uint16_t connectionId) override;
    wxString getSSLPeerInfoString(uint16_t connectionId) override;

    // The configuration file itself, for parts that enumerate or delete keys.
    ConfigStore& configStore() { return config; }
    // Installed by the desktop shell; null in the console shell. Not owned.
    void setUserInteraction(UserInteraction* ui) { replies.setInteraction(ui); }
    UserInteraction* interaction() const { return replies.interaction(); }
    // The user logs out or the system shuts down (the desktop shell reports it): detach every device and
    // end at once, with the configuration written. Does not return.
    void handleSystemShutdown() { exitSequence.endForSystemShutdown(); }

    // The mirror of servers and devices (main thread; see StateMirror for the lock).
    StateMirror& mirror() { return stateMirror; }
    // CommandHost: settings and state reports for the command interface (main thread).
    Application& commandSettings() override { return *this; }
    std::string getStateAsUtf8XML() override { return reports.stateAsUtf8XML(); }
    wxString getStateAsString() override { return reports.stateAsString(); }
    wxString getServerInfoAsString(const wxString& serverName) override { return reports.serverInfo(serverName); }
    wxString getDeviceInfoAsString(uint32_t address, uint16_t connectionId) override {
        return reports.deviceInfo(address, connectionId);
    }
    bool isDeviceUsedByThisClient(uint32_t address, uint16_t connectionId) override {
        return stateMirror.isDeviceUsedByThisClient(address, connectionId);
    }
    int getConnectionIdFromHostname(const wxString& hostname) override {
        return stateMirror.connectionIdFromHostname(hostname);
    }
    // The manual list, edited through its lookup services (the defaults when a service is missing).
    bool addManualServer(const wxString& host, int port) override;
    bool removeManualServer(const wxString& host, int port) override;
    bool addRendezvousAddress(const wxString& address) override;
    bool removeRendezvousAddress(const wxString& address) override;
    // Other users' configuration writes: one save a quarter of a second after the first that waits.
    void saveConfigurationSoon() override;

    // Creates the driver bridge and starts opening it (off the main thread) when there is none; on
    // failure tells the user and leaves none (a later call tries again). Where it stands. Main thread.
    DriverBinding bindClientDriver() { return driverBridge.bind(); }
    // How many server connections exist now (main thread).
    int connectionCount();

protected:
    // Mode controller factory: the desktop shell creates the main window controller.
    virtual std::unique_ptr<Controller> createDesktopController();
    // The "-l" value, or the service's system log (for the shells' controllers).
    const wxString& logName() const { return options.logName; }
    // Application: each kind is the configuration file's read or write of that type.
    bool configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) override;
    bool configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) override;

private:
    void bindEvents();
    void unbindEvents();
    // SIGTERM, SIGINT or SIGHUP: logs why and asks for the exit without a question (the watcher's thread).
    void endForSignal(int signalNumber);
    void setupLog();
    void applyStartSettings();
    void warnOfUnknownLanguage(const wxString& language);
    // False when the command interface could not start; `refusal` then says why when the client must not
    // run at all (another user holds the place of its socket directory).
    bool startIPCServer(wxString* refusal);
    std::unique_ptr<Controller> createController();
    void startServerLink();
    void startPowerNotifier();
    // Where a crash report goes in this run; whether the last run left one behind.
    void prepareCrashReport();
    void reportLastRunCrash();

    // ExitSequence::Host
    void stopRunningParts() override;
    void endMainLoop() override { hostApp->ExitMainLoop(); }
    void releaseLog() override;
    // Stops and deletes the command server, the mode controller, the driver bridge and the connection
    // manager, in that order. Safe to call more than once.
    void releaseOwnedParts();
    // Starts, stops or refreshes discovery services through the manager's lookup control; nothing before the
    // manager is made or after it is deleted. Main thread.
    void controlLookup(const wxString& name, LookupStateControlEvent::Operation operation);

    wxAppConsole* hostApp;
    // The program's timers: started with the run (start()), stopped once every part that holds one has
    // stopped (releaseOwnedParts()); made first, so it outlives them all.
    TimerService programTimers;
    StartOptions options;
    UserReplies replies{options, flags};
    ConfigStore config;
    // The configuration operations and the delayed saves of saveConfigurationSoon(), which stop with the
    // command server, before the file closes.
    ConfigFileAccess configFile{config, programTimers};
    StateMirror stateMirror;
    StateMirrorFeed mirrorFeed{stateMirror, *this};
    StateReports reports{stateMirror, *this};
    LookupSwitches lookupSwitches{*this, [this](const wxString& name, LookupStateControlEvent::Operation operation) {
                                      controlLookup(name, operation);
                                  }};
    CustomLog* logTarget = nullptr;  // the toolkit owns it once active; released before the process ends
    std::unique_ptr<SignalWatcher> signalWatcher;
    MainThreadQueue signalCalls;  // the watcher's calls to this object; outlives the watcher's thread
    std::unique_ptr<LocalUsageHost> usageHost;
    std::unique_ptr<DeviceUsage> usage;
    std::unique_ptr<LocalDriverControlHost> driverControlHost;
    std::unique_ptr<DebugMode> debugModeSwitch;  // USB debug mode and its capture
    std::unique_ptr<CustomCommands> customCommands;
    std::unique_ptr<PowerNotifier> powerNotifier;
    // The slot outlives the manager, whose connections read it; releaseOwnedParts() sets the order of the rest.
    LargeBlockPool largeBlocks;  // the large frames' blocks, kept for the next; outlives all that hands them on
    TimerService::Timer largeBlockTrim;  // gives the pool's idle blocks back to the system
    // The memory budget the server links' partly received frames share; outlives the connections.
    SharedFrameBudget frameBudget;
    DataPathLoop dataLoop{TurnRules{}, &largeBlocks};  // reads the plain server links; outlives the connections
    DriverSinkSlot driverSlot;  // names the bound driver bridge to the connections
    std::unique_ptr<ConnectionManager> connectionManager;
    ConnectionManagerLink managerLink{connectionManager};  // the bridge's way to the servers
    ManualListEdits manualList{connectionManager};  // the command interface's edits of the manual list
    DriverBridgeHolder driverBridge{*this, managerLink, driverSlot,
                                    [this](const wxString& text) { replies.deliver(text); }};
    std::unique_ptr<Controller> controller;
    std::unique_ptr<PosixIPCServer> ipcServer;
    bool lastRunCrashed = false;
    bool startRefused = false;  // main thread: the start was refused; a signal ends its message instead
    ExitSequence exitSequence{*this, driverBridge, replies, config, options, flags};
};
