// ExitSequence: the orderly end of the running client. An exit request (event EVT_APP_EXIT_REQUEST, from a
// command, a menu, SIGTERM, SIGINT or SIGHUP, or the service switch) asks first, when so requested and
// devices are in use; then the driver bridge is shut down (when one exists or is being opened) and the server
// link after it; when the connection manager reports its end (EVT_CONNECTION_MANAGER_SHUTDOWN) the running parts are
// stopped and released, the configuration is written and closed, a follow-up run is started when one is
// due (the service installation, or this program again with its own arguments), and the process ends.
// The service installation is waited for and its outcome told to the user; when it did not install the
// service, this program starts again, so the user is not left with neither client nor service.
// In service mode the main loop ends instead, and main() returns.
//
// Ownership: owns nothing; the host, the bridge holder, the replies, the configuration, the start options
// and the run flags are the application's and outlive the sequence.
// Threading: main thread only (bus handlers).
#pragma once

#include <wx/event.h>

#include "foundation/EventBus.h"

class ConfigStore;
class DriverBridgeHolder;
class UserReplies;
struct RunFlags;
struct StartOptions;

class ExitSequence : public wxEvtHandler {
public:
    // What the sequence asks of the program's top level.
    class Host {
    public:
        virtual ~Host() = default;
        // Unbinds the program's events, stops its workers and releases its running parts (command server,
        // mode controller, driver bridge, connection manager), in that order.
        virtual void stopRunningParts() = 0;
        // Ends the toolkit's main loop.
        virtual void endMainLoop() = 0;
        // Detaches the log target from the toolkit and flushes it before the process ends.
        virtual void releaseLog() = 0;
    };

    ExitSequence(Host& host, DriverBridgeHolder& driver, UserReplies& replies, ConfigStore& config,
                 const StartOptions& options, RunFlags& flags);

    // Binds the exit request, the toggle of the service installation and the manager's end / unbinds them.
    void bindEvents();
    void unbindEvents();

    // The user logs out or the system shuts down: the bridge is shut down where it is, the configuration
    // closed (a delayed write is not lost) and the process ends at once. Does not return.
    void endForSystemShutdown();

private:
    void handleAppExitRequest(wxThreadEvent& event);
    // Installing the service needs this client to end first; refused while devices are in use.
    void handleToggleServiceOn(wxThreadEvent& event);
    void handleConnectionManagerShutdown(wxThreadEvent& event);
    // True when the user declines to end while devices are in use.
    bool userKeepsRunning(bool askIfInUse);
    void finish();
    void closeConfiguration();
    void startFollowUpRun();
    // Installs the service (waiting for the administrator prompt and the installation) and tells the user
    // how it went; true when the service was installed.
    bool installService();
    // Starts this program again with its own arguments, detached.
    void startAgain();

    Host& host_;
    DriverBridgeHolder& driver_;
    UserReplies& replies_;
    ConfigStore& config_;
    const StartOptions& options_;
    RunFlags& flags_;
    bool exitInProgress_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
