// PowerNotifier: tells the core when the system is about to sleep and when it has woken, and holds the
// sleep back briefly so the core can close its links first.
//
// The source is the login manager's PrepareForSleep signal on the system bus (true: will sleep, false: has
// woken). Signals count only when their sender owns the login manager's bus name, so no other local program
// can make the client drop its links. The sleep is held back with a "delay" inhibitor lock (a descriptor
// the login manager hands out): taken at start and after each wake, closed `holdAfterWillSleep` after the
// will-sleep callback returned.
//
// Without a reachable system bus the notifier reports the failure once and ends its thread (the client
// runs on without sleep handling); without a granted lock it still reports the changes, but the sleep is
// not held back (reported once).
//
// Ownership: owned by its creator; owns its thread, its bus connection and the lock descriptor.
// Threading: start() and stop() from one thread (the main thread). Both callbacks run on the notifier's
// thread, which waits at most one second between looks at its stop flag; stop() ends a hold at once and
// joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct DBusConnection;
struct DBusMessage;

class PowerNotifier {
public:
    enum class Change { WillSleep, HasWoken };
    using Callback = std::function<void(Change)>;
    using Reporter = std::function<void(const std::string&)>;  // one line for the log

    static const char* const registrationFailedText;

    explicit PowerNotifier(std::chrono::milliseconds holdAfterWillSleep = std::chrono::seconds(2))
        : hold_(holdAfterWillSleep) {}
    ~PowerNotifier() { stop(); }
    PowerNotifier(const PowerNotifier&) = delete;
    PowerNotifier& operator=(const PowerNotifier&) = delete;

    // Starts the notifier's thread (once; later calls do nothing). `report` receives the log lines.
    void start(Callback callback, Reporter report);
    void stop();

private:
    void run();
    bool connect();
    void disconnect();
    void takeLock();
    void releaseLock();
    void handleSignal(DBusMessage* message);
    bool sentByLoginManager(DBusMessage* message);
    // Waits `time` or until stopped.
    void holdFor(std::chrono::milliseconds time);

    const std::chrono::milliseconds hold_;
    Callback callback_;
    Reporter report_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    // Notifier thread only:
    DBusConnection* bus_ = nullptr;
    int lockFd_ = -1;
    bool lockRefusalReported_ = false;
};
