#include "app/LocalApplication.h"

#include <syslog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "app/CommandLineOptions.h"
#include "app/ConsoleController.h"
#include "app/CrashReport.h"
#include "app/LocalDriverControlHost.h"
#include "app/LocalUsageHost.h"
#include "app/LogSetup.h"
#include "app/LookupServiceSet.h"
#include "app/OneShotActions.h"
#include "core/ConnectionManager.h"
#include "core/Controller.h"
#include "core/CustomCommands.h"
#include "core/DebugMode.h"
#include "core/DeviceUsage.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "link/LargeBlockPool.h"
#include "entry/ProcessPlatform.h"
#include "foundation/ProductInfo.h"
#include "ipc/PosixIPCServer.h"
#include "platform/DebugLogFiles.h"
#include "platform/PowerNotifier.h"
#include "platform/SignalWatcher.h"

LocalApplication::LocalApplication(wxAppConsole* host) : hostApp(host) {
    usageHost = std::make_unique<LocalUsageHost>(*this);
    // also installs the auto-use check for free devices
    usage = std::make_unique<DeviceUsage>(*usageHost, programTimers);
    driverControlHost = std::make_unique<LocalDriverControlHost>(*this);
    debugModeSwitch =
        std::make_unique<DebugMode>(*this, *driverControlHost, DebugLogFiles::standard(), programTimers);
    customCommands = std::make_unique<CustomCommands>(*driverControlHost);
    signal(SIGPIPE, SIG_IGN);
    signalWatcher = std::make_unique<SignalWatcher>([this](int signalNumber) { endForSignal(signalNumber); });
    signalWatcher->catchSignal(SIGTERM);  // answered once the program is whole (OnInitImpl)
    CrashReport::install();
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
    std::vector<std::string> arguments = std::move(options.arguments);
    options = StartOptions::fromParsedLine(parser, flags);
    options.arguments = std::move(arguments);
    return true;
}

bool LocalApplication::OnInitImpl() {
    signalWatcher->start();  // the application object is whole now: a signal may post to it
    for (int i = 1; i < hostApp->argc; ++i) options.arguments.push_back(std::string(hostApp->argv[i].mb_str()));
    wxCmdLineParser parser(hostApp->argc, hostApp->argv);
    OnInitCmdLineImpl(parser);
    int parsed = parser.Parse(true);  // prints the usage for "-h" and for a refused line
    if (parsed != 0) {
        if (parsed > 0) platform.exitCode = 1;  // a refused command line is a failure; help is not
        return false;
    }
    OnCmdLineParsedImpl(parser);
    const wxString program = hostApp->argc > 0 ? wxString(hostApp->argv[0]) : wxString("Quorvane");
    OneShotActions oneShot(options, flags, [this](const wxString& text) { replies.deliver(text); }, program);
    if (oneShot.runRequested() || oneShot.handOverToRunningInstance()) return false;
    return start();
}

// ---- start-up -----------------------------------------------------------------------------------------------

bool LocalApplication::start() {
    // From here on the client makes its command interface's nodes in a shared directory: Ctrl-C and a
    // closed terminal end it as SIGTERM does, with the nodes removed. Before, as in a one-shot "-t" that
    // waits for its answer, they end the process at once, which has nothing to remove.
    signalWatcher->catchSignal(SIGINT);
    signalWatcher->catchSignal(SIGHUP);
    const bool timersStarted = programTimers.start();
    bindEvents();
    setupLog();
    if (!timersStarted) wxLogError("The timer thread could not be started: nothing timed will run");
    wxLogMessage("%s %s starting (Compiled: %s %s)", ProductInfo::clientName, ProductInfo::version, __DATE__,
                 __TIME__);
    wxLogMessage("Client OS is %s", wxGetOsDescription());
    if (!initializeAndLoadConfig()) {
        unbindEvents();
        platform.exitCode = 1;
        return false;
    }
    prepareCrashReport();
    applyStartSettings();
    wxString ipcRefusal;
    if (!startIPCServer(&ipcRefusal) && (flags.daemonMode || !ipcRefusal.empty())) {
        if (ipcRefusal.empty()) {
            replies.deliver(wxString::Format("%s cannot be started", ProductInfo::clientName));
        } else {  // another user holds the command interface's place: no mode runs so
            platform.exitCode = 1;
            startRefused = true;
            const wxString text = wxString::Format("%s; %s does not start", ipcRefusal, ProductInfo::clientName);
            wxLogError("%s", text);
            replies.deliver(text, MessageBoxStyle::error);
        }
        unbindEvents();
        return false;
    }
    controller = createController();
    startServerLink();
    startPowerNotifier();
    if (controller) controller->start();
    reportLastRunCrash();
    hostApp->CallAfter([] { CrashReport::crashIfAskedTo(); });
    return true;
}

void LocalApplication::prepareCrashReport() {
    const std::string markerPath = CrashReport::markerPathFor(std::string(options.configPath.utf8_str()));
    lastRunCrashed = CrashReport::lastRunCrashed(markerPath);
    CrashReport::prepare(std::string(options.redirectPath.utf8_str()), replies.deliversToStandardError(), markerPath);
}

// Shown once the windows (or the service's message log) are up.
void LocalApplication::reportLastRunCrash() {
    if (!lastRunCrashed) return;
    wxLogMessage("The last run of %s ended in a crash", ProductInfo::clientName);
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(CrashReport::lastRunCrashedText, MessageBoxStyle::information));
}

bool LocalApplication::initializeAndLoadConfig() {
    wxString logLine;
    options.configPath = config.open(options.configPath, &logLine);
    // One record a line: the file's notes (a mode made owner-only) follow the line that names it.
    for (const wxString& line : wxSplit(logLine, '\n', '\0'))
        if (!line.empty()) wxLogMessage("%s", line);
    if (config.refusal().empty()) return true;
    const wxString refused = wxString::Format("%s; %s does not start", config.refusal(), ProductInfo::clientName);
    wxLogError("%s", refused);
    replies.deliver(refused);
    return false;
}

// The language, the auto-find switch, administrator mode and how servers are named in keys.
void LocalApplication::applyStartSettings() {
    const wxString language = options.language.empty() ? configReadString("/General/Language", "EN-US") : options.language;
    Translations::setLanguage(language);
    warnOfUnknownLanguage(language);
    if (!flags.autoFind) configWriteBool("/General/AutoFind", false);
    if (!flags.adminMode) flags.adminMode = configReadBool("/General/AdminMode", false);
    if (flags.adminMode) wxLogMessage("Administrator mode");
    flags.qualifyByName = configReadBool("/General/QualifyByName", false);
    flags.qualifyByInterface = configReadBool("/General/QualifyByInterface", false);
}

// A language the table does not hold is still set (its texts then show as their keys), but not silently:
// the log says so, and so does standard error when "-q" named it.
void LocalApplication::warnOfUnknownLanguage(const wxString& language) {
    const std::vector<wxString> known = Translations::languages();
    if (std::find(known.begin(), known.end(), language) != known.end()) return;
    wxString list;
    for (const wxString& code : known) list += (list.empty() ? "" : ", ") + code;
    const wxString warning =
        wxString::Format("The language \"%s\" is not one of %s: texts show as their keys", language, list);
    wxLogWarning("%s", warning);
    if (!options.language.empty()) std::fprintf(stderr, "%s\n", warning.utf8_str().data());
}

// On the signal watcher's thread. The system log hears of it there and then; the run's own log (when it is
// not the system log too) and the exit request follow on the main thread.
void LocalApplication::endForSignal(int signalNumber) {
    const std::string line = "Caught " + SignalWatcher::nameOf(signalNumber) + ", shutting down client";
    syslog(LOG_INFO, "%s", line.c_str());
    signalCalls.post([this, line] {
        if (!LogSetup::isSystemLog(logTarget)) wxLogMessage("%s", line);
        if (startRefused) {  // nothing runs yet: the refusal's message ends, and with it the start
            replies.endMessage();
            return;
        }
        Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
    });
}

void LocalApplication::setupLog() {
    logTarget = LogSetup::createTarget(options.logName, flags.daemonMode, programTimers);
    LogSetup::activate(logTarget);
}

bool LocalApplication::startIPCServer(wxString* refusal) {
    ipcServer = std::make_unique<PosixIPCServer>(this, flags.daemonMode);
    if (ipcServer->start()) {
        wxLogMessage("IPC available at %s", platform.requestPipePath);
        return true;
    }
    *refusal = ipcServer->refusal();
    ipcServer->shutdown();
    ipcServer.reset();
    return false;
}

// The connection manager, and the discovery services that hand it the servers they find (the rendezvous
// service asks it which servers are connected; the manager deletes the services before itself).
void LocalApplication::startServerLink() {
    // Without the loop (no epoll set or thread) every link reads on a thread of its own, as secure ones do.
    DataPathLoop* loop = dataLoop.start() ? &dataLoop : nullptr;
    driverBridge.setDataLoop(loop);
    // Large answers' blocks are kept for the next one, and given back to the system once none came for a while.
    largeBlockTrim = programTimers.every(LargeBlockPool::trimEvery, [this] {
        largeBlocks.trimIdle();
        return true;
    });
    // The links' keep-alives and timers are entries of the program's timer service.
    connectionManager = std::make_unique<ConnectionManager>(this, programTimers, &driverSlot, loop, &frameBudget);
    LookupServiceSet::handTo(connectionManager.get(), this, programTimers);
}

std::unique_ptr<Controller> LocalApplication::createController() {
    if (!flags.daemonMode) return createDesktopController();
    auto console = std::make_unique<ConsoleController>(options.logName, this, flags.adminMode);
    wxLogMessage("%s is running as a service", ProductInfo::clientName);
    return console;
}

std::unique_ptr<Controller> LocalApplication::createDesktopController() {
    return std::make_unique<ConsoleController>(options.logName, this, flags.adminMode);
}

// Only a running client has server links to close before the system sleeps; one-shot actions have none.
// The handler runs on the notifier's thread: before sleep every connection closes and found servers are
// refused (the notifier then holds the sleep back 2 s so the closes can go out); after waking they are
// accepted again.
void LocalApplication::startPowerNotifier() {
    powerNotifier = std::make_unique<PowerNotifier>();
    auto onChange = [](PowerNotifier::Change change) {
        if (change == PowerNotifier::Change::WillSleep) {
            Bus::postSignal<EVT_MACOS_WILL_SLEEP>();
            Bus::postSignal<EVT_CLOSE_ALL_CONNECTIONS_NOW>();
        } else {
            Bus::postSignal<EVT_MACOS_HAS_WOKEN>();
        }
    };
    powerNotifier->start(onChange, [](const std::string& line) { wxLogMessage("%s", wxString::FromUTF8(line)); });
}

void LocalApplication::bindEvents() {
    mirrorFeed.bindEvents();
    driverBridge.bindEvents();
    exitSequence.bindEvents();
    usage->bindEvents();
    lookupSwitches.bindEvents();
    debugModeSwitch->bindEvents();
    customCommands->bindEvents();
}

void LocalApplication::unbindEvents() {
    exitSequence.unbindEvents();
    driverBridge.unbindEvents();
    mirrorFeed.unbindEvents();
    usage->unbindEvents();
    lookupSwitches.unbindEvents();
    debugModeSwitch->unbindEvents();
    customCommands->unbindEvents();
}

// ---- the end of the run (the steps the exit sequence asks for) -----------------------------------------------

void LocalApplication::stopRunningParts() {
    unbindEvents();
    usage->shutdown();            // cancels delayed uses and power steps, stops the hook worker
    debugModeSwitch->shutdown();  // a debug capture asked for is written first
    if (powerNotifier) powerNotifier->stop();
    if (signalWatcher) signalWatcher->stop();
    releaseOwnedParts();
}

void LocalApplication::releaseOwnedParts() {
    if (ipcServer) ipcServer->shutdown();
    ipcServer.reset();
    configFile.stopSaves();  // what waits is saved when the file closes
    controller.reset();
    driverBridge.release();
    connectionManager.reset();
    dataLoop.stop();  // every connection has left it
    driverBridge.releaseLost();
    programTimers.stop();  // after every part that holds a timer (the log's counts are written at its close)
}

void LocalApplication::releaseLog() {
    LogSetup::release(logTarget);
    logTarget = nullptr;
}

// ---- CommandHost and Application: the manual list and the configuration -------------------------------------

bool LocalApplication::addManualServer(const wxString& host, int port) { return manualList.addServer(host, port); }
bool LocalApplication::removeManualServer(const wxString& host, int port) {
    return manualList.removeServer(host, port);
}
bool LocalApplication::addRendezvousAddress(const wxString& address) {
    return manualList.addRendezvousAddress(address);
}
bool LocalApplication::removeRendezvousAddress(const wxString& address) {
    return manualList.removeRendezvousAddress(address);
}

void LocalApplication::saveConfigurationSoon() { configFile.saveSoon(); }
bool LocalApplication::configReadGroup(const wxString& group, ConfigEntries* entries) {
    return configFile.readGroup(group, entries);
}
bool LocalApplication::configWriteUnsaved(const wxString& key, const wxString& text) {
    return configFile.writeUnsaved(key, text);
}
bool LocalApplication::configFlush() { return configFile.flush(); }
bool LocalApplication::configUsage(const wxString& key, ConfigUsage* usage) { return configFile.usage(key, usage); }
bool LocalApplication::configRead(const wxString& key, ConfigKind kind, const wxString* defaultText, wxString* out) {
    return configFile.read(key, kind, defaultText, out);
}
bool LocalApplication::configWrite(const wxString& key, ConfigKind kind, const wxString& text, bool save) {
    return configFile.write(key, kind, text, save);
}

void LocalApplication::controlLookup(const wxString& name, LookupStateControlEvent::Operation operation) {
    if (connectionManager) connectionManager->controlLookup(name, operation);
}

int LocalApplication::connectionCount() { return connectionManager ? connectionManager->getConnectionCount() : 0; }

wxString LocalApplication::getConnectionIpAsString(uint16_t connectionId) {
    return connectionManager ? connectionManager->getIPAsString(connectionId) : wxString();
}

wxString LocalApplication::getSSLPeerInfoString(uint16_t connectionId) {
    return connectionManager ? connectionManager->getSecurePeerInfoString(connectionId) : wxString();
}
