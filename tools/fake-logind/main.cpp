// fake-logind: a stand-in for the login manager's sleep interface, for tests. It owns the bus name
// "org.freedesktop.login1" on the bus given with --bus (else DBUS_SYSTEM_BUS_ADDRESS), answers
// org.freedesktop.login1.Manager.Inhibit(what, who, why, mode) with the write end of a pipe (the lock: held
// while the caller keeps the descriptor open) and sends PrepareForSleep on command. Written from the login
// manager's published interface, independently of the client's code.
//
// The options (kOptions), its commands and its output lines (kNotes) are printed by --help.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/ToolOptions.h"

namespace {

const char* const kName = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

DBusConnection* openBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error)) {
        std::fprintf(stderr, "fake-logind: %s\n", error.message ? error.message : "no bus");
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

class FakeLogind {
public:
    FakeLogind(DBusConnection* bus, DBusConnection* impostor, bool refuse)
        : bus_(bus), impostor_(impostor), refuse_(refuse) {}

    // Serves until "quit" or the end of standard input.
    void run() {
        std::string input;
        for (;;) {
            std::vector<pollfd> fds{{0, POLLIN, 0}};
            int busFd = -1;
            if (dbus_connection_get_unix_fd(bus_, &busFd)) fds.push_back({busFd, POLLIN, 0});
            for (const auto& lock : locks_) fds.push_back({lock.first, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            dbus_connection_read_write(bus_, 0);
            while (DBusMessage* message = dbus_connection_pop_message(bus_)) {
                onMessage(message);
                dbus_message_unref(message);
            }
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].fd != busFd && (fds[i].revents & (POLLHUP | POLLIN | POLLERR))) release(fds[i].fd);
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[256];
                const ssize_t n = ::read(0, buffer, sizeof buffer);
                if (n <= 0) return;
                input.append(buffer, size_t(n));
                for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                    const std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    if (!command(line)) return;
                }
            }
        }
    }

private:
    void onMessage(DBusMessage* message) {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, kManager, "Inhibit"))
            reply = inhibit(message);
        else
            reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not offered by this stand-in");
        if (reply) {
            dbus_connection_send(bus_, reply, nullptr);
            dbus_connection_flush(bus_);
            dbus_message_unref(reply);
        }
    }

    DBusMessage* inhibit(DBusMessage* call) {
        const char *what = "", *who = "", *why = "", *mode = "";
        DBusError error;
        dbus_error_init(&error);
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING,
                                   &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
            dbus_error_free(&error);
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "four strings expected");
        }
        const std::string from = dbus_message_get_sender(call) ? dbus_message_get_sender(call) : "?";
        if (refuse_) {
            say("LOCK-REFUSED from=" + from);
            return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "refused by the stand-in");
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return dbus_message_new_error(call, DBUS_ERROR_FAILED, "no pipe");
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);  // the message keeps a copy
        ::close(ends[1]);
        locks_[ends[0]] = ++lockCount_;
        clients_.insert(from);
        say("LOCK-TAKEN " + std::to_string(lockCount_) + " what=" + what + " mode=" + mode + " from=" + from);
        return reply;
    }

    void release(int fd) {
        char byte;
        if (::read(fd, &byte, 1) > 0) return;  // a byte written into a lock is no release
        say("LOCK-RELEASED " + std::to_string(locks_[fd]));
        locks_.erase(fd);
        ::close(fd);
    }

    void sendSignal(DBusConnection* from, bool willSleep, const char* destination) {
        DBusMessage* signal = dbus_message_new_signal(kPath, kManager, "PrepareForSleep");
        dbus_bool_t value = willSleep ? TRUE : FALSE;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        if (destination) dbus_message_set_destination(signal, destination);
        dbus_connection_send(from, signal, nullptr);
        dbus_connection_flush(from);
        dbus_message_unref(signal);
    }

    bool command(const std::string& line) {
        std::istringstream in(line);
        std::string verb, value;
        in >> verb >> value;
        if (verb.empty()) return true;
        if (verb == "quit") return false;
        if ((verb == "sleep" || verb == "impostor") && (value == "true" || value == "false")) {
            const bool willSleep = value == "true";
            if (verb == "sleep") {
                sendSignal(bus_, willSleep, nullptr);
            } else {
                sendSignal(impostor_, willSleep, nullptr);
                for (const std::string& client : clients_) sendSignal(impostor_, willSleep, client.c_str());
            }
            say("SENT " + verb + "=" + value);
            return true;
        }
        say("BAD-COMMAND " + line);
        return true;
    }

    DBusConnection* bus_;
    DBusConnection* impostor_;
    bool refuse_;
    std::map<int, int> locks_;  // read end -> lock number
    std::set<std::string> clients_;
    int lockCount_ = 0;
};

struct Options {
    std::string address;
    bool refuse = false;
};

const std::vector<tooloptions::Option<Options>> kOptions = {
    {"--bus", "ADDRESS", "the bus to own org.freedesktop.login1 on (else DBUS_SYSTEM_BUS_ADDRESS)",
     [](Options& o, const std::string& v) { return o.address = v, !v.empty(); }},
    {"--refuse-inhibit", nullptr, "answers Inhibit with an access-denied error",
     [](Options& o, const std::string&) { return o.refuse = true; }},
};

const tooloptions::Usage kUsage = {
    "fake-logind", "[OPTION]...",
    "The login manager's sleep interface on a private bus: owns org.freedesktop.login1, answers\n"
    "Manager.Inhibit with a lock descriptor and sends PrepareForSleep on command.",
    "Commands (standard input, one a line):\n"
    "  sleep true|false      PrepareForSleep(b) from the owner of org.freedesktop.login1 (a broadcast)\n"
    "  impostor true|false   the same signal from another bus name, as a broadcast and sent straight to every\n"
    "                        connection that took a lock\n"
    "  quit\n"
    "\n"
    "Output (standard output, one line each): READY <unique name>; LOCK-TAKEN <n> what=<w> mode=<m>\n"
    "from=<name>; LOCK-REFUSED from=<name>; LOCK-RELEASED <n>; SENT sleep=<b>; SENT impostor=<b>;\n"
    "BAD-COMMAND <line>.\n"};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) options.address = fromEnvironment;
    switch (tooloptions::parse(argc, argv, kOptions, kUsage, &options)) {
        case tooloptions::Outcome::HelpShown: return 0;
        case tooloptions::Outcome::Refused: return 2;
        case tooloptions::Outcome::Parsed: break;
    }
    const std::string& address = options.address;
    const bool refuse = options.refuse;
    DBusConnection* bus = openBus(address);
    DBusConnection* impostor = bus ? openBus(address) : nullptr;
    if (!impostor) return 1;
    DBusError error;
    dbus_error_init(&error);
    if (dbus_bus_request_name(bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "fake-logind: %s is taken\n", kName);
        return 1;
    }
    say(std::string("READY ") + dbus_bus_get_unique_name(bus));
    FakeLogind(bus, impostor, refuse).run();
    dbus_connection_close(impostor);
    dbus_connection_unref(impostor);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
