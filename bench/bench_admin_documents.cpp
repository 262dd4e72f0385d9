// How the desktop program answers its command interface while a hostile server sends the administration
// document the user asked for, next to the same program with no document at all. The program runs on a private
// Xvfb display with a window manager against the test server of this build; qv-admin-doc builds each document,
// and the user asks for it by keyboard as the window tests do (support/AdminRequestRoad.h: Configure in the
// server's properties). For each one:
//   - during: "Quorvane -t VERSION" asked back to back from the ask until the document's case has ended (the
//     password typed when the prompt shows, the one log record written, the message box or the dialog closed);
//   - quiet: the same number of asks right after, to the same program with no document in flight;
//   - the time from Configure pressed (or from the typed password) to the log record.
// Printed per document: max and p99 of both series and their ratios during/quiet (the ceiling is the quiet
// program in the same run), and the machine's load average.
//   bench_admin_documents
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "BenchProcess.h"
#include "support/AdminRequestRoad.h"

namespace {
using namespace bench;
using namespace std::chrono_literals;

struct Hostile {
    const char* name;
    std::vector<std::string> build;
    bool asksPassword;
    const char* record;
    bool opens;
};

const std::vector<Hostile> kHostile = {
    {"100000 nested objects (4.5 MB)", {"--nest-objects", "100000"}, false, "was refused", false},
    {"50 MB document", {"--comment", "50000000"}, false, "was refused", false},
    {"8 MB comment", {"--comment", "8000000"}, false, "was refused", false},
    {"1000 nested objects", {"--nest-objects", "1000"}, true, "was refused", false},
    {"5000 nested panels (165 KB)", {"--nest-panels", "5000"}, true, "was refused", false},
    {"5000 buttons", {"--many-buttons", "5000"}, true, "was refused", false},
    {"1 MB label", {"--long-label", "1000000"}, true, "was refused", false},
    {"1.5 MB comment (left out)", {"--comment", "1500000", "--button", "ok:OK"}, true, "admin ready", true},
    {"500 KB script of short lines", {"--script-lines", "500000"}, true, "was refused", false},
    {"200 KB script of short lines", {"--script-lines", "200000", "--button", "ok:OK"}, true, "admin ready", true},
    {"340 buttons (objects at the limit)", {"--many-buttons", "340"}, true, "admin ready", true},
    {"notebook 10 pages x 30 controls", {"--notebook", "10:30"}, true, "admin ready", true},
    {"notebook 10 pages x 20 controls", {"--notebook", "10:20"}, true, "admin ready", true},
};

std::string run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir) {
    const std::string out = dir + "/run.out";
    const pid_t pid = spawn(args, env, out);
    waitExit(pid, 30s);
    return readAll(out);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

struct Desktop {
    std::string dir, display;
    pid_t xvfb = -1, manager = -1;
};

bool startDesktop(Desktop* desktop) {
    const std::string numberFile = desktop->dir + "/display";
    const int fd = open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    desktop->xvfb = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", "1024x768x24", "-nolisten",
                           "tcp", "-noreset"}, {});
    close(fd);
    for (int i = 0; i < 1000 && desktop->display.empty(); ++i) {
        const std::string number = readAll(numberFile);
        if (!number.empty() && number.back() == '\n') desktop->display = ":" + number.substr(0, number.size() - 1);
        std::this_thread::sleep_for(10ms);
    }
    if (desktop->display.empty()) return false;
    desktop->manager = spawn({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + desktop->display, "HOME=" + desktop->dir});
    return true;
}

struct Client {
    std::string dir, program;
    std::vector<std::string> env;
    pid_t server = -1, pid = -1;
};

std::string xdotool(const Desktop& desktop, const std::vector<std::string>& args) {
    std::vector<std::string> all{"/usr/bin/xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, {"DISPLAY=" + desktop.display}, desktop.dir);
}

// The first visible window whose title matches `pattern` other than `except`, polled up to `limit`.
std::string waitWindow(const Desktop& desktop, const std::string& pattern, const std::string& except,
                       std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::istringstream lines(xdotool(desktop, {"search", "--onlyvisible", "--name", pattern}));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line != except) return line;
        }
        std::this_thread::sleep_for(20ms);
    }
    return "";
}

// One "-t" command to the client; what the sender printed (its answer goes to standard error).
std::string command(const Client& client, const std::string& text) {
    const std::string out = client.dir + "/command.out", err = client.dir + "/command.err";
    const pid_t pid = spawn({client.program, "-t", text}, client.env, out, err);
    waitExit(pid, 30s);
    return readAll(out) + readAll(err);
}

// The desktop as support/AdminRequestRoad.h drives it (openbox runs, so a window is activated).
struct DesktopKeys {
    const Desktop& desktop;
    std::string xdotool(const std::vector<std::string>& args) const { return ::xdotool(desktop, args); }
    std::string waitWindow(const std::string& pattern, std::chrono::milliseconds limit) const {
        return ::waitWindow(desktop, pattern, "", std::chrono::duration_cast<std::chrono::seconds>(limit));
    }
    void giveKeyboard(const std::string& window) const { xdotool({"windowactivate", "--sync", window}); }
    std::vector<std::string> windows() const {
        std::vector<std::string> ids;
        std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", ""}));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ids.push_back(line);
        return ids;
    }
    // Opens the context menu of the node `selectKeys` select; true once the menu's own window shows.
    bool openMenu(const std::string& window, const std::vector<std::string>& selectKeys) const {
        giveKeyboard(window);
        std::vector<std::string> keys{"key", "--delay", "200"};
        keys.insert(keys.end(), selectKeys.begin(), selectKeys.end());
        xdotool(keys);
        const std::vector<std::string> before = windows();
        xdotool({"key", "shift+F10"});
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            for (const std::string& id : windows())
                if (std::find(before.begin(), before.end(), id) == before.end()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

bool startClient(const Desktop& desktop, const std::string& build, const std::string& document, Client* client) {
    client->program = build + "/Quorvane";
    const std::string serverOut = client->dir + "/server.out";
    client->server = spawn({build + "/tools/qv-test-server", "--port", "0", "--name", "Lab", "--admin-document", document,
                            "--admin-password", "pw"}, {}, serverOut);
    const std::string port = listeningPort(serverOut);
    if (port.empty()) return false;
    std::ofstream(client->dir + "/qvui.ini") << "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" << port << "\n";
    client->env = {"DISPLAY=" + desktop.display, "NO_AT_BRIDGE=1", "QV_IPC_PATH=" + client->dir + "/qvc",
                   "HOME=" + client->dir, "TMPDIR=" + client->dir};
    client->pid = spawn({client->program, "-c", client->dir + "/qvui.ini", "-l", client->dir + "/quorvane.log"}, client->env);
    // Logged in and listed with remote administration: Configure shows in the server's properties.
    for (int i = 0; i < 6000; ++i) {
        const std::string state = command(*client, "GET CLIENT STATE");
        if (state.find("remoteAdmin=\"true\"") != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void stopClient(Client* client) {
    for (pid_t pid : {client->pid, client->server}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        if (!waitExit(pid, 20s)) {
            kill(pid, SIGKILL);
            waitExit(pid, 5s);
        }
    }
}

// Drives one document's case to its end; sets `done` when over and the seconds to the record in `seconds`.
void drive(const Desktop& desktop, const Client& client, const Hostile& hostile, const std::string& mainWindow,
           std::atomic<bool>* done, double* seconds) {
    const std::string log = client.dir + "/quorvane.log";
    if (!testsupport::askForAdmin(DesktopKeys{desktop}, mainWindow)) {
        std::fprintf(stderr, "%s: the server's properties did not show\n", hostile.name);
        *done = true;
        return;
    }
    auto start = Clock::now();
    if (hostile.asksPassword) {
        const std::string prompt = waitWindow(desktop, "^Enter Password$", "");
        xdotool(desktop, {"windowactivate", "--sync", prompt});
        xdotool(desktop, {"type", "pw"});
        start = Clock::now();
        xdotool(desktop, {"key", "Return"});
    }
    const auto deadline = Clock::now() + 120s;
    while (readAll(log).find(hostile.record) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string window = hostile.opens ? waitWindow(desktop, "^Skyrill Configuration for ", "")
                                             : waitWindow(desktop, "^Quorvane Client$", mainWindow);
    xdotool(desktop, {"windowactivate", "--sync", window});
    xdotool(desktop, {"key", hostile.opens ? "Escape" : "Return"});
    *done = true;
}

}  // namespace

int main() {
    const std::string build = buildDir();
    Desktop desktop;
    desktop.dir = benchDirectory("qvadmindoc");
    if (!startDesktop(&desktop)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%-32s %6s %8s %8s %8s %8s %7s %7s %9s\n", "document", "asks", "quiet max", "during max", "quiet p99",
                "during p99", "max x", "p99 x", "record s");
    for (const Hostile& hostile : kHostile) {
        Client client;
        client.dir = benchDirectory("qvadmindoc-case");
        const std::string document = client.dir + "/admin.xrc";
        std::vector<std::string> args{build + "/tools/qv-admin-doc", "--out", document};
        args.insert(args.end(), hostile.build.begin(), hostile.build.end());
        if (hostile.opens) {
            std::ofstream(client.dir + "/ready.chai") << "Log(\"admin ready\");\n";
            args.insert(args.end(), {"--script", client.dir + "/ready.chai"});
        }
        run(args, {}, client.dir);
        if (!startClient(desktop, build, document, &client)) {
            std::fprintf(stderr, "%s: the client did not log in\n", hostile.name);
            stopClient(&client);
            continue;
        }
        const std::string mainWindow = waitWindow(desktop, "^Quorvane Client$", "");
        std::vector<double> during, quiet;
        std::atomic<bool> done{false};
        double recordSeconds = 0;
        std::thread driver(drive, std::cref(desktop), std::cref(client), std::cref(hostile), mainWindow, &done,
                           &recordSeconds);
        while (!done) during.push_back(oneShotSeconds(client.program, client.env, "VERSION"));
        driver.join();
        while (quiet.size() < during.size()) quiet.push_back(oneShotSeconds(client.program, client.env, "VERSION"));
        const double quietMax = percentile(quiet, 1), duringMax = percentile(during, 1);
        const double quietP99 = percentile(quiet, 0.99), duringP99 = percentile(during, 0.99);
        std::printf("%-32s %6zu %8.1fms %8.1fms %8.1fms %8.1fms %7.2f %7.2f %9.3f\n", hostile.name, during.size(),
                    quietMax * 1e3, duringMax * 1e3, quietP99 * 1e3, duringP99 * 1e3, duringMax / quietMax,
                    duringP99 / quietP99, recordSeconds);
        std::fflush(stdout);
        stopClient(&client);
        std::filesystem::remove_all(client.dir);
    }
    getloadavg(load, 3);
    std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (pid_t pid : {desktop.manager, desktop.xvfb}) {
        kill(pid, SIGTERM);
        waitExit(pid, 5s);
    }
    std::filesystem::remove_all(desktop.dir);
    return 0;
}
