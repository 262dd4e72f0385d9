#include "app/LocalApplication.h"

#include <execinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <wx/ffile.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "app/CommandLineOptions.h"
#include "app/ConsoleController.h"
#include "app/LocalUsageHost.h"
#include "core/CustomCommands.h"
#include "core/DebugMode.h"
#include "core/DeviceUsage.h"
#include "app/LocalDriverControlHost.h"
#include "foundation/ProcessPlatform.h"
#include "foundation/ProductInfo.h"
#include "core/UserInteraction.h"
#include "driver/ClientDriver.h"
#include "driver/OSXClientDriver.h"
#include "core/AutoUseKeys.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/EventBus.h"
#include "foundation/Globals.h"
#include "foundation/MessageBoxEvent.h"
#include "ipc/PosixIPCClient.h"
#include "ipc/PosixIPCServer.h"
#include "core/ConnectionManager.h"
#include "app/LogSetup.h"
#include "app/ServiceActions.h"
#include "platform/AdministratorPrompt.h"
#include "platform/DetachedLaunch.h"
#include "platform/DebugLogFiles.h"
#include "platform/PowerNotifier.h"
#include "platform/SignalWatcher.h"
#include "foundation/MessageBoxStyle.h"

namespace {

bool sendQuery(const wxString& command, wxString* answer) {
    wxString error;
    return PosixIPCClient::issueIPCCommand(command, *answer, error);
}
}  // namespace

LocalApplication::LocalApplication(wxAppConsole* host) : hostApp(host) {
    usageHost.reset(new LocalUsageHost(*this));
    usage.reset(new DeviceUsage(*usageHost));  // also installs the auto-use check for free devices
    driverControlHost.reset(new LocalDriverControlHost(*this));
    debugModeSwitch.reset(new DebugMode(*this, *driverControlHost, DebugLogFiles::standard()));
    customCommands.reset(new CustomCommands(*driverControlHost));
    signal(SIGPIPE, SIG_IGN);
    signalWatcher.reset(new SignalWatcher([] {
        syslog(LOG_INFO, "Caught SIGTERM, shutting down client");
        Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
    }));
    signalWatcher->start();
#ifndef QV_NO_CRASH_HANDLER
    wxHandleFatalExceptions(true);
    void* warmUp[1];
    backtrace(warmUp, 1);  // loads the unwinder now, so the crash path does not allocate for it
#endif
}

LocalApplication::~LocalApplication() {
    customCommands.reset();
    debugModeSwitch.reset();
    releaseOwnedParts();
    usage.reset();
    if (powerNotifier) powerNotifier->stop();
    if (signalWatcher) signalWatcher->stop();
}

// ---- command line and one-shot actions -------------------------------------------------------------------

void LocalApplication::OnInitCmdLineImpl(wxCmdLineParser& parser) { CommandLineOptions::declare(parser); }

bool LocalApplication::OnCmdLineParsedImpl(wxCmdLineParser& parser) {
    wxString value;
    commandLineLanguage = parser.Found("q", &value) ? value.Upper() : wxString();
    configPath = parser.Found("c", &value) ? value : wxString();
    controlCommand = parser.Found("t", &value) ? value : wxString();
    redirectPath = parser.Found("r", &value) ? value : wxString();
    flags.adminMode = parser.Found("a");
    flags.preferIPv6 = parser.Found("p");
    if (parser.Found("e")) flags.autoFind = false;
    installDriversRequested = parser.Found("d");
    extractDriversRequested = parser.Found("x");
    uninstallDriversRequested = parser.Found("y");
    installServiceRequested = parser.Found("i");
    restartServiceRequested = parser.Found("w");
    uninstallServiceRequested = parser.Found("u");
    flags.startMinimized = parser.Found("g");
    flags.daemonMode = parser.Found("n");
    if (parser.Found("l", &value))
        logName = value;
    else
        logName = flags.daemonMode ? "OSEventLog" : "";
    flags.traceMsgs = parser.Found("m");
    return true;
}

bool LocalApplication::OnInitImpl() {
    for (int i = 1; i < hostApp->argc; ++i) launchArguments.push_back(std::string(hostApp->argv[i].mb_str()));
    wxCmdLineParser parser(hostApp->argc, hostApp->argv);
    OnInitCmdLineImpl(parser);
    int parsed = parser.Parse(true);  // prints the usage for "-h" and for a refused line
    if (parsed != 0) {
        if (parsed > 0) platform.exitCode = 1;  // a refused command line is a failure; help is not
        return false;
    }
    OnCmdLineParsedImpl(parser);
    if (runOneShotAction()) return false;
    if (handOverToRunningInstance()) return false;
    return start();
}

bool LocalApplication::runOneShotAction() {
    const ResponseOutput output = [this](const wxString& text) { responseOutputter(text); };
    auto finish = [](bool succeeded) {
        if (!succeeded) platform.exitCode = 1;  // a failed one-shot action is a failure for scripts too
        return true;
    };
    if (installDriversRequested) return finish(OSXClientDriver::quietExtractAndInstallDrivers(output));
    if (uninstallDriversRequested) return finish(OSXClientDriver::uninstallDrivers(output));
    if (restartServiceRequested) return finish(ServiceActions::restart(output));
    if (installServiceRequested) return finish(ServiceActions::install(configPath, output));
    if (uninstallServiceRequested) return finish(ServiceActions::uninstall(output));
    if (extractDriversRequested) return finish(OSXClientDriver::completelyExtractDrivers(output));
    if (!controlCommand.empty()) {
        runControlCommand();
        return true;
    }
    return false;
}

void LocalApplication::runControlCommand() {
    wxString answer, error;
    if (PosixIPCClient::issueIPCCommand(controlCommand, answer, error)) {
        responseOutputter(answer);
        if (answer.StartsWith("FAILED"))
            platform.exitCode = 1;
        else if (answer.StartsWith("ERROR"))
            platform.exitCode = 2;
    } else {
        responseOutputter(error);
        platform.exitCode = 2;
    }
}

bool LocalApplication::handOverToRunningInstance() {
    wxString answer;
    if (!sendQuery("IS SERVICE", &answer)) return false;
    if (flags.daemonMode) {
        wxLogError("An instance of %s service is already running!", ProductInfo::clientName);
    } else if (answer == "TRUE") {
        wxString program = hostApp->argc > 0 ? wxString(hostApp->argv[0]) : wxString("Quorvane");
        responseOutputter(wxString::Format("%s is currently running as a service, run:\n\n%s -t \"HELP\"\n\non "
                                           "the command line for help.",
                                           ProductInfo::clientName, program));
    } else if (!flags.startMinimized) {
        sendQuery("SHOW", &answer);
    }
    return true;
}

// ---- start-up -----------------------------------------------------------------------------------------------

bool LocalApplication::start() {
    bindEvents();
    setupLog();
    wxLogMessage("%s %s starting (Compiled: %s %s)", ProductInfo::clientName, ProductInfo::version, __DATE__,
                 __TIME__);
    wxLogMessage("Client OS is %s", wxGetOsDescription());
    if (!initializeAndLoadConfig()) {
        unbindEvents();
        platform.exitCode = 1;
        return false;
    }
    Globals::setLanguage(commandLineLanguage.empty() ? configReadString("/General/Language", "EN-US")
                                                     : commandLineLanguage);
    if (!flags.autoFind) configWriteBool("/General/AutoFind", false);
    initAdminIfSet();
    flags.qualifyByName = configReadBool("/General/QualifyByName", false);
    flags.qualifyByInterface = configReadBool("/General/QualifyByInterface", false);
    if (!startIPCServer() && flags.daemonMode) {
        responseOutputter(wxString::Format("%s cannot be started", ProductInfo::clientName));
        unbindEvents();
        return false;
    }
    if (flags.daemonMode) {
        controller = std::make_unique<ConsoleController>(logName, this, flags.adminMode);
        wxLogMessage("%s is running as a service", ProductInfo::clientName);
    } else {
        controller = createDesktopController();
    }
    connectionManager = std::make_unique<ConnectionManager>(this, &driverSlot);
    startPowerNotifier();
    if (controller) controller->start();
    return true;
}

// Only a running client has server links to close before the system sleeps; one-shot actions have none.
void LocalApplication::startPowerNotifier() {
    powerNotifier.reset(new PowerNotifier);
    powerNotifier->start([this](PowerNotifier::Change change) { handlePowerChange(static_cast<int>(change)); },
                         [](const std::string& line) { wxLogMessage("%s", wxString::FromUTF8(line)); });
}

std::unique_ptr<Controller> LocalApplication::createDesktopController() {
    return std::make_unique<ConsoleController>(logName, this, flags.adminMode);
}

void LocalApplication::setupLog() {
    logTarget = LogSetup::createTarget(logName, flags.daemonMode);
    LogSetup::activate(logTarget);
}

void LocalApplication::initAdminIfSet() {
    if (!flags.adminMode) flags.adminMode = configReadBool("/General/AdminMode", false);
    if (flags.adminMode) wxLogMessage("Administrator mode");
}

bool LocalApplication::startIPCServer() {
    ipcServer = std::make_unique<PosixIPCServer>(this, flags.daemonMode);
    if (ipcServer->start()) {
        wxLogMessage("IPC available at %s", platform.requestPipePath);
        return true;
    }
    ipcServer->shutdown();
    ipcServer.reset();
    return false;
}

bool LocalApplication::initializeAndLoadConfig() {
    wxString logLine;
    configPath = config.open(configPath, &logLine);
    wxLogMessage("%s", logLine);
    if (config.refusal().empty()) return true;
    wxLogError("%s; %s does not start", config.refusal(), ProductInfo::clientName);
    responseOutputter(wxString::Format("%s; %s does not start", config.refusal(), ProductInfo::clientName));
    return false;
}

void LocalApplication::bindEvents() {
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &LocalApplication::handleConnectionEvent);
    subscriptions_.add<EVT_DRIVER_CHANNEL_LOST>(this, &LocalApplication::handleDriverChannelLost);
    subscriptions_.add<EVT_DRIVER_OPEN_DONE>(this, &LocalApplication::handleDriverOpenDone);
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &LocalApplication::handleDeviceEvent);
    subscriptions_.add<EVT_COM_PORT_BOUND>(this, &LocalApplication::handleComPortBound);
    subscriptions_.add<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(this, &LocalApplication::handleSetDeviceNicknameByAddress);
    subscriptions_.add<EVT_IGNORE_DEVICE_REQUEST>(this, &LocalApplication::handleIgnoreDeviceRequest);
    subscriptions_.add<EVT_APP_EXIT_REQUEST>(this, &LocalApplication::handleAppExitRequest);
    subscriptions_.add<EVT_CONNECTION_MANAGER_SHUTDOWN>(this, &LocalApplication::handleConnectionManagerShutdownEvent);
    subscriptions_.add<EVT_TOGGLE_SERVICE>(this, &LocalApplication::handleToggleServiceOn);
    usage->bindEvents();
    lookupSwitches.bindEvents();
    debugModeSwitch->bindEvents();
    customCommands->bindEvents();
}

void LocalApplication::unbindEvents() {
    subscriptions_.clear();
    usage->unbindEvents();
    lookupSwitches.unbindEvents();
    debugModeSwitch->unbindEvents();
    customCommands->unbindEvents();
}

// ---- the mirror of servers and devices ---------------------------------------------------------------------

void LocalApplication::handleConnectionEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event)) stateMirror.applyConnectionRecord(*record);
}

void LocalApplication::handleDeviceEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event)) stateMirror.applyDeviceRecord(*record);
}

void LocalApplication::handleComPortBound(wxThreadEvent& event) {
    event.Skip();
    if (auto port = Bus::payloadOf<EVT_COM_PORT_BOUND>(event))
        stateMirror.applyComPort(port->address, port->connectionId, port->string);
}

void LocalApplication::handleSetDeviceNicknameByAddress(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(event);
    if (!request) return;
    auto guard = stateMirror.lock();
    ConnectionState* server = stateMirror.find(request->connectionId);
    const DeviceEvent* device = server ? server->findDevice(request->address) : nullptr;
    if (!device) return;
    bool bySerial = configReadBool("/General/QualifyNicknameBySerial", true);
    Bus::post<EVT_SET_DEVICE_NICKNAME>(SetDeviceNicknamePayload(request->address, request->connectionId,
                                                                device->idVendor, device->idProduct,
                                                                bySerial ? device->deviceSerial : wxString(),
                                                                request->string));
}

void LocalApplication::handleIgnoreDeviceRequest(wxThreadEvent& event) {
    if (auto request = Bus::payloadOf<EVT_IGNORE_DEVICE_REQUEST>(event)) Bus::post<EVT_IGNORE_DEVICE>(*request);
}

wxString LocalApplication::getServerQualifier(const wxString& serverName, const wxString& serverSerial,
                                              const wxString& interfaceName) const {
    return AutoUseKeys::serverQualifier(serverName, serverSerial, interfaceName, flags.qualifyByName, flags.qualifyByInterface);
}

// ---- the driver bridge -------------------------------------------------------------------------------------------

DriverBinding LocalApplication::bindClientDriver() {
    if (clientDriver) return DriverBinding::Ready;
    if (openingDriver) return DriverBinding::Opening;
    auto driver = std::make_unique<OSXClientDriver>(this, flags.daemonMode, &managerLink, nullptr,
                                                    [this](const wxString& text) { responseOutputter(text); });
    if (driver->ensureLatestDriverInstalled(this) && driver->startOpening()) {
        openingDriver = std::move(driver);
        return DriverBinding::Opening;
    }
    reportDriverFailure();
    return DriverBinding::Failed;
}

// The opening worker is done. Published only once bound: the connection threads never see a bridge that is
// deleted again.
void LocalApplication::handleDriverOpenDone(wxThreadEvent& event) {
    event.Skip();
    if (!openingDriver) return;
    std::unique_ptr<OSXClientDriver> driver = std::move(openingDriver);
    if (driver->finishOpening()) {
        clientDriver = std::move(driver);
        driverSlot.set(clientDriver.get());
        return;
    }
    driver.reset();
    reportDriverFailure();
}

void LocalApplication::reportDriverFailure() {
    responseOutputter(wxString::Format("The %s drivers could not be loaded.\n\nTry rebooting your machine and running %s again.",
                                       ProductInfo::clientName, ProductInfo::clientName));
}

// The driver went away: every device this client uses is stopped at its server (so the servers and LIST show
// it free), and the bridge is set aside; the next use opens a new one. The old bridge stays until exit, since
// a connection thread may still hold it for a moment.
void LocalApplication::handleDriverChannelLost(wxThreadEvent&) {
    if (!clientDriver || !clientDriver->channelLost()) return;
    wxLogError("The devices in use are stopped; the next use connects to the driver again");
    driverSlot.set(nullptr);
    clientDriver->unbindEvents();
    clientDriver->shutdown();
    lostDrivers.push_back(std::move(clientDriver));
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
}

// ---- replies and questions -------------------------------------------------------------------------------------

void LocalApplication::writeToStandardError(const wxString& text) {
    wxScopedCharBuffer bytes = text.utf8_str();
    fwrite(bytes.data(), 1, bytes.length(), stderr);
    if (!text.EndsWith("\n")) fputc('\n', stderr);
    fflush(stderr);
}

void LocalApplication::responseOutputter(const wxString& text) {
    if (!redirectPath.empty()) {
        wxFFile file;
        {
            wxLogNull quiet;
            file.Open(redirectPath, "w");
        }
        if (file.IsOpened()) {
            const wxString line = text + "\n";  // utf8_str() points into the string: keep it alive
            wxScopedCharBuffer bytes = line.utf8_str();
            file.Write(bytes.data(), bytes.length());
            file.Close();
        } else {
            wxLogMessage("%s", text);
        }
        return;
    }
    if (flags.daemonMode || !userInteraction || !controlCommand.empty()) {
        writeToStandardError(text);
        return;
    }
    userInteraction->showMessage(text, MessageBoxStyle::information, !flags.guiActive);
}

int LocalApplication::askQuestion(const wxString& text, int style) {
    if (flags.daemonMode || !userInteraction) {
        wxLogMessage("%s -> defaulting to YES because client is running as a service", text);
        return MessageBoxStyle::yes;
    }
    return userInteraction->askYesNo(text, style | int(MessageBoxStyle::yesNoButtons));
}

// ---- exit and shut-down -----------------------------------------------------------------------------------------

void LocalApplication::handleAppExitRequest(wxThreadEvent& event) {
    if (exitInProgress) {
        wxLogMessage("Exit already in progress, request ignored");
        return;
    }
    auto request = Bus::payloadOf<EVT_APP_EXIT_REQUEST>(event);
    bool ask = request && request->askIfInUse;
    if (ask && clientDriver && clientDriver->getBindingsCount() != 0 &&
        askQuestion(Globals::getString("QUIT_WHILE_USING_MSG"), int(MessageBoxStyle::iconQuestion | MessageBoxStyle::iconWarning)) ==
            MessageBoxStyle::no)
        return;
    exitInProgress = true;
    if (clientDriver || openingDriver)  // a bridge being opened is cancelled by the request
        Bus::postSignal<EVT_CLIENT_DRIVER_SHUTDOWN_REQUEST>();
    else
        Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>();
}

void LocalApplication::handleConnectionManagerShutdownEvent(wxThreadEvent&) { finishAppExit(); }

void LocalApplication::handleToggleServiceOn(wxThreadEvent&) {
    if (clientDriver && clientDriver->getBindingsCount() > 0) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Globals::getString("INSTALL_SERVICE_BUSY_USING_MSG"), MessageBoxStyle::error));
        return;
    }
    flags.installServiceOnExit = true;
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
}

void LocalApplication::finishAppExit() {
    unbindEvents();
    usage->shutdown();  // cancels delayed uses and power steps, stops the hook worker
    debugModeSwitch->shutdown();  // a debug capture asked for is written first
    if (powerNotifier) powerNotifier->stop();
    if (signalWatcher) signalWatcher->stop();
    releaseOwnedParts();
    config.flush();
    if (flags.daemonMode) hostApp->ExitMainLoop();
    if (flags.deleteConfigOnExit) config.deleteAll();
    config.close();
    if (flags.installServiceOnExit)
        asyncInstallService();
    else if (flags.relaunchClientOnExit)
        asyncRestartClient();
    if (flags.daemonMode) return;
    LogSetup::release(logTarget);
    logTarget = nullptr;
    exit(0);
}

void LocalApplication::releaseOwnedParts() {
    if (ipcServer) ipcServer->shutdown();
    ipcServer.reset();
    controller.reset();
    driverSlot.set(nullptr);
    clientDriver.reset();
    openingDriver.reset();
    connectionManager.reset();
    lostDrivers.clear();
}

void LocalApplication::asyncRestartClient() {
    // Started directly (no shell), detached: the new instance outlives this one. It gets this instance's
    // arguments, so a client started on its own configuration ("-c FILE") comes back on it.
    std::vector<std::string> argv = {DetachedLaunch::ownProgramPath()};
    argv.insert(argv.end(), launchArguments.begin(), launchArguments.end());
    DetachedLaunch::start(argv);
}

// The installation needs administrator rights: the system asks for them, then this program runs "-i" with
// the configuration in use, in the background.
void LocalApplication::asyncInstallService() {
    AdministratorPrompt::launch(DetachedLaunch::ownProgramPath(), {"-i", "-c", configPath.utf8_string()});
}

// Runs on the power notifier's thread: before sleep every connection closes and found servers are refused
// (the notifier then holds the sleep back 2 s so the closes can go out); after waking they are accepted again.
void LocalApplication::handlePowerChange(int change) {
    if (change == static_cast<int>(PowerNotifier::Change::WillSleep)) {
        Bus::postSignal<EVT_MACOS_WILL_SLEEP>();
        Bus::postSignal<EVT_CLOSE_ALL_CONNECTIONS_NOW>();
    } else {
        Bus::postSignal<EVT_MACOS_HAS_WOKEN>();
    }
}

void LocalApplication::handleSystemShutdown() {
    if (clientDriver) clientDriver->shutdown();
    if (openingDriver) openingDriver->shutdown();
    config.close();  // a system shut-down must not lose settings written with a delayed flush
    _exit(0);
}

void LocalApplication::OnFatalExceptionImpl() {
    // Runs on the crashing thread, possibly inside a signal handler: async-signal-safe calls only.
    static const char head[] = "Quorvane Client crashed, backtrace follows...\n";
    static const char tail[] = "Quorvane Client backtrace complete\n";
    ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[16];
    int count = backtrace(frames, 16);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    ignored = write(STDERR_FILENO, tail, sizeof tail - 1);
    (void)ignored;
}

// ---- Application: configuration and connection queries -----------------------------------------------------

bool LocalApplication::configWriteString(const wxString& key, const wxString& value) {
    return config.writeString(key, value);
}
bool LocalApplication::configWriteBool(const wxString& key, bool value) { return config.writeBool(key, value); }
bool LocalApplication::configWriteInt(const wxString& key, int value, bool flush) {
    return config.writeInt(key, value, flush);
}
bool LocalApplication::configReadString(const wxString& key, wxString* out) { return config.readString(key, out); }
bool LocalApplication::configReadStoredString(const wxString& key, wxString* out) {
    return config.readStoredString(key, out);
}
bool LocalApplication::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    return config.readString(key, out, defaultValue);
}
wxString LocalApplication::configReadString(const wxString& key, const wxString& defaultValue) {
    return config.readString(key, defaultValue);
}
bool LocalApplication::configReadLong(const wxString& key, long* out, long defaultValue) {
    return config.readLong(key, out, defaultValue);
}
long LocalApplication::configReadLong(const wxString& key, long defaultValue) {
    return config.readLong(key, defaultValue);
}
int LocalApplication::configReadInt(const wxString& key, int defaultValue) { return config.readInt(key, defaultValue); }
bool LocalApplication::configReadBool(const wxString& key, bool defaultValue) {
    return config.readBool(key, defaultValue);
}

int LocalApplication::connectionCount() { return connectionManager ? connectionManager->getConnectionCount() : 0; }

wxString LocalApplication::getConnectionIpAsString(uint16_t connectionId) {
    return connectionManager ? connectionManager->getIPAsString(connectionId) : wxString();
}

wxString LocalApplication::getSSLPeerInfoString(uint16_t connectionId) {
    return connectionManager ? connectionManager->getSecurePeerInfoString(connectionId) : wxString();
}
