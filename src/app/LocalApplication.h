// LocalApplication: the client core. Embedded in the console and desktop application shells; owns the
// configuration, the command server, the log target, the mode controller, the connection manager and the
// driver bridge, and handles the core's bus events.
//
// Threading: constructed, started and shut down on the main thread; every handler runs on the main thread.
// The configuration operations may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/event.h>
#include <wx/string.h>

#include "app/ConnectionManagerLink.h"
#include "foundation/Application.h"
#include "ipc/CommandHost.h"
#include "core/ConfigStore.h"
#include "core/LookupSwitches.h"
#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "core/StateReports.h"
#include "link/DriverSinkSlot.h"
#include "foundation/EventBus.h"

class ClientDriver;
class OSXClientDriver;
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

class LocalApplication : public Application, public CommandHost {
public:
    explicit LocalApplication(wxAppConsole* host);
    ~LocalApplication() override;

    // Start-up entry of both shells: parses the command line, runs at most one one-shot action or hands
    // over to a running instance; otherwise start(). True only when start() ran and succeeded.
    bool OnInitImpl();
    void OnInitCmdLineImpl(wxCmdLineParser& parser);
    bool OnCmdLineParsedImpl(wxCmdLineParser& parser);
    void OnFatalExceptionImpl();

    // The normal start-up; false stops the program (status 0).
    bool start();

    // Delivers a reply or message to the user as suits the run mode ("-r" file, standard error, box).
    void responseOutputter(const wxString& text);
    // A yes/no question; in daemon mode logs and answers wxYES. Returns wxYES (2) or wxNO (8).
    int askQuestion(const wxString& text, int style);

    // Opens the configuration; false (after saying why) when the file is refused.
    bool initializeAndLoadConfig();
    wxString getActualConfigPath() const { return configPath; }

    // Application
    bool configWriteString(const wxString& key, const wxString& value) override;
    bool configWriteBool(const wxString& key, bool value) override;
    bool configWriteInt(const wxString& key, int value, bool flush) override;
    bool configReadString(const wxString& key, wxString* out) override;
    bool configReadString(const wxString& key, wxString* out, const wxString& defaultValue) override;
    wxString configReadString(const wxString& key, const wxString& defaultValue) override;
    bool configReadLong(const wxString& key, long* out, long defaultValue) override;
    long configReadLong(const wxString& key, long defaultValue) override;
    int configReadInt(const wxString& key, int defaultValue) override;
    bool configReadBool(const wxString& key, bool defaultValue) override;
    bool configReadStoredString(const wxString& key, wxString* out) override;
    wxString getConnectionIpAsString(uint16_t connectionId) override;
    wxString getSSLPeerInfoString(uint16_t connectionId) override;

    // The configuration file itself, for parts that enumerate or delete keys.
    ConfigStore& configStore() { return config; }
    // Installed by the desktop shell; null in the console shell. Not owned.
    void setUserInteraction(UserInteraction* ui) { userInteraction = ui; }
    UserInteraction* interaction() const { return userInteraction; }
    // The user logs out or the system shuts down (the desktop shell reports it): detach every device and
    // end at once, with the configuration written.
    void handleSystemShutdown();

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
    int getConnectionIdFromHostname(const wxString& hostname) override {
        return stateMirror.connectionIdFromHostname(hostname);
    }
    // The text that names a server in configuration keys and hooks.
    wxString getServerQualifier(const wxString& serverName, const wxString& serverSerial,
                                const wxString& interfaceName) const;

    // Creates the driver bridge and starts opening it (off the main thread) when there is none; on
    // failure tells the user and leaves none (a later call tries again). Where it stands. Main thread.
    DriverBinding bindClientDriver();
    // How many server connections exist now (main thread).
    int connectionCount();
    // Using and stopping devices, auto-use rules, device passwords and client hooks.
    DeviceUsage& deviceUsage() { return *usage; }

    wxString logName;
    wxString configPath;
    wxString commandLineLanguage;
    wxString redirectPath;
    CustomLog* logTarget = nullptr;  // the toolkit owns it once active; released before an early exit
    wxString controlCommand;
    bool installServiceRequested = false;
    bool uninstallServiceRequested = false;
    bool restartServiceRequested = false;
    bool installDriversRequested = false;
    bool uninstallDriversRequested = false;
    bool extractDriversRequested = false;

protected:
    // Mode controller factory: the desktop shell creates the main window controller.
    virtual std::unique_ptr<Controller> createDesktopController();

private:
    void bindEvents();
    void unbindEvents();
    void setupLog();
    void initAdminIfSet();
    bool startIPCServer();
    bool runOneShotAction();
    bool handOverToRunningInstance();
    void runControlCommand();

    void handleConnectionEvent(wxThreadEvent& event);
    void handleDriverChannelLost(wxThreadEvent& event);
    void handleDriverOpenDone(wxThreadEvent& event);
    void reportDriverFailure();
    void handleDeviceEvent(wxThreadEvent& event);
    void handleComPortBound(wxThreadEvent& event);
    void handleSetDeviceNicknameByAddress(wxThreadEvent& event);
    void handleIgnoreDeviceRequest(wxThreadEvent& event);
    void handleAppExitRequest(wxThreadEvent& event);
    void handleConnectionManagerShutdownEvent(wxThreadEvent& event);
    void handleToggleServiceOn(wxThreadEvent& event);
    void finishAppExit();
    // Stops and deletes the command server, the mode controller, the driver bridge and the connection
    // manager, in that order. Safe to call more than once.
    void releaseOwnedParts();
    // Starts this program again in the background with the arguments it was started with.
    void asyncRestartClient();
    void asyncInstallService();
    void startPowerNotifier();
    void handlePowerChange(int change);
    void writeToStandardError(const wxString& text);

    wxAppConsole* hostApp;
    std::vector<std::string> launchArguments;  // the command line after the program name, for a restart
    ConfigStore config;
    StateMirror stateMirror;
    StateReports reports{stateMirror, *this};
    LookupSwitches lookupSwitches{*this};
    UserInteraction* userInteraction = nullptr;
    std::unique_ptr<SignalWatcher> signalWatcher;
    std::unique_ptr<LocalUsageHost> usageHost;
    std::unique_ptr<DeviceUsage> usage;
    std::unique_ptr<LocalDriverControlHost> driverControlHost;
    std::unique_ptr<DebugMode> debugModeSwitch;        // USB debug mode and its capture
    std::unique_ptr<CustomCommands> customCommands;
    std::unique_ptr<PowerNotifier> powerNotifier;
    // Declared so that they are destroyed in the order of releaseOwnedParts().
    DriverSinkSlot driverSlot;                                 // names clientDriver to the connections
    std::unique_ptr<ConnectionManager> connectionManager;
    ConnectionManagerLink managerLink{connectionManager};     // the bridge's way to the servers
    std::unique_ptr<ClientDriver> clientDriver;                // created at the first use of a device
    std::unique_ptr<OSXClientDriver> openingDriver;            // being opened; becomes clientDriver when bound
    std::vector<std::unique_ptr<ClientDriver>> lostDrivers;    // bridges whose driver went away; freed at exit
    std::unique_ptr<Controller> controller;
    std::unique_ptr<PosixIPCServer> ipcServer;
    bool exitInProgress = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
