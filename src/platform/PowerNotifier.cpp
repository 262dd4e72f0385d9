/*
 * Runs a thread that listens on its own system bus connection for the login manager's
 * PrepareForSleep signal and turns each signal it can verify into a Change callback. start()
 * stores the callbacks and starts run(), which connects, takes the delay lock, then alternates bus
 * reads with draining the queued messages until stop() sets stopping_ or the bus closes. A
 * will-sleep signal calls back, waits hold_ and closes the lock; a has-woken signal takes the lock
 * again and calls back. stopMutex_ and stopWake_ let stop() cut a hold short.
 */
#include "platform/PowerNotifier.h"

#include <unistd.h>

#include <dbus/dbus.h>

#include "foundation/ThreadName.h"

const char* const PowerNotifier::registrationFailedText =
    "IORegisterForSystemPower failed, sleep/wake detection not available";

namespace {
const char* const kLoginName = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";
const char* const kMatchRule =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";
// Longest single wait for bus traffic, so when no blocking call is under way the loop looks at
// stopping_ about once a second.
constexpr int kSliceMs = 1000;
constexpr int kCallTimeoutMs = 5000;

// Owns a DBusError and frees it.
struct Error {
    Error() { dbus_error_init(&error); }
    ~Error() { dbus_error_free(&error); }
    bool set() const { return dbus_error_is_set(&error); }
    std::string text() const { return set() ? std::string(error.message ? error.message : error.name) : std::string(); }
    DBusError error;
};

// Owns a message reference.
struct Message {
    explicit Message(DBusMessage* m) : message(m) {}
    ~Message() {
        if (message) dbus_message_unref(message);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    DBusMessage* message;
};
}  // namespace

void PowerNotifier::start(Callback callback, Reporter report) {
    // A running or unjoined thread makes this a no-op; after stop() has joined, a later call
    // starts a fresh thread with stopping_ cleared.
    if (thread_.joinable()) return;
    callback_ = std::move(callback);
    report_ = std::move(report);
    stopping_ = false;
    thread_ = ThreadName::start(ThreadRole::Power, &PowerNotifier::run, this);
}

void PowerNotifier::stop() {
    {
        // Set under stopMutex_ so holdFor cannot check the flag, miss this notify and then sleep
        // through the whole hold.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PowerNotifier::run() {
    if (!connect()) {
        if (report_) report_(registrationFailedText);
        return;
    }
    // Taken before the first read, so a sleep announced right after start is already held back.
    takeLock();
    while (!stopping_) {
        // False means the connection is gone; the thread reports it and ends rather than
        // reconnecting.
        if (!dbus_connection_read_write(bus_, kSliceMs)) {
            if (report_) report_("The system bus closed the connection, sleep/wake detection ended");
            break;
        }
        // Drains every queued message before the next read; each Message unrefs its message when
        // it goes out of scope.
        while (!stopping_) {
            Message message(dbus_connection_pop_message(bus_));
            if (!message.message) break;
            if (dbus_message_is_signal(message.message, kLoginManager, kSignal)) handleSignal(message.message);
        }
    }
    releaseLock();
    disconnect();
}

bool PowerNotifier::connect() {
    Error error;
    // A private connection is needed because disconnect() closes it, which libdbus does not allow
    // on the shared one.
    bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error);
    if (!bus_) return false;
    // Otherwise libdbus would end the whole process when the system bus drops this connection.
    dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    dbus_bus_add_match(bus_, kMatchRule, &error.error);
    if (error.set()) {
        disconnect();
        return false;
    }
    return true;
}

void PowerNotifier::disconnect() {
    if (!bus_) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
    bus_ = nullptr;
}

void PowerNotifier::takeLock() {
    // Already held: the wake path may call this again without opening a second lock.
    if (lockFd_ >= 0) return;
    Message call(dbus_message_new_method_call(kLoginName, kLoginPath, kLoginManager, "Inhibit"));
    const char* what = "sleep";
    const char* who = "Quorvane";
    const char* why = "Closing the server connections before the system sleeps";
    const char* mode = "delay";
    Error error;
    if (call.message && dbus_message_append_args(call.message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                                                 DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
        Message reply(dbus_connection_send_with_reply_and_block(bus_, call.message, kCallTimeoutMs, &error.error));
        int fd = -1;
        if (reply.message && dbus_message_get_args(reply.message, &error.error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
            lockFd_ = fd;
            return;
        }
    }
    // One report for the start and every wake together.
    if (lockRefusalReported_ || !report_) return;
    lockRefusalReported_ = true;
    // "no answer" covers the cases where no error was set, such as a call message that could not
    // be built.
    report_("No sleep delay lock granted, the system may sleep before the server connections are closed: " +
            (error.set() ? error.text() : std::string("no answer")));
}

void PowerNotifier::releaseLock() {
    if (lockFd_ < 0) return;
    ::close(lockFd_);
    lockFd_ = -1;
}

// A signal that a program other than the login manager sent straight to this connection is ignored.
bool PowerNotifier::sentByLoginManager(DBusMessage* message) {
    const char* sender = dbus_message_get_sender(message);
    if (!sender || !dbus_message_has_path(message, kLoginPath)) return false;
    // Asks the bus for the unique name that owns the login manager's well-known name; the signal
    // counts only when that equals its sender, and any failure counts as not sent by it.
    Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner"));
    const char* name = kLoginName;
    if (!call.message || !dbus_message_append_args(call.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return false;
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(bus_, call.message, kCallTimeoutMs, &error.error));
    const char* owner = nullptr;
    return reply.message &&
           dbus_message_get_args(reply.message, &error.error, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner &&
           std::string(owner) == sender;
}

void PowerNotifier::handleSignal(DBusMessage* message) {
    dbus_bool_t willSleep = FALSE;
    Error error;
    if (!dbus_message_get_args(message, &error.error, DBUS_TYPE_BOOLEAN, &willSleep, DBUS_TYPE_INVALID)) return;
    if (!sentByLoginManager(message)) {
        const char* sender = dbus_message_get_sender(message);
        if (report_) report_(std::string("Ignored a sleep signal from ") + (sender ? sender : "?") +
                             ", which is not the login manager");
        return;
    }
    // The core is told first, then hold_ (ended early by stop()) gives it time, and only then does
    // closing the lock let the sleep go on.
    if (willSleep) {
        if (callback_) callback_(Change::WillSleep);
        holdFor(hold_);
        releaseLock();
    } else {
        // Taken again before the callback, so a sleep announced while the callback runs is already
        // held back.
        takeLock();
        if (callback_) callback_(Change::HasWoken);
    }
}

void PowerNotifier::holdFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopWake_.wait_for(lock, time, [this] { return stopping_.load(); });
}
