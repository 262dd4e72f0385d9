/*
 * Starts Xvfb on a display number it picks itself, optionally with openbox, and answers questions
 * about the screen. capture, waitForChange and settle use the ScreenWatch connection (made lazily
 * by watch()) and its drawing reports, and fall back to polling whole-screen xwd dumps when it
 * cannot open. Window lookups run xdotool search; openMenu combines giveKeyboard, a windows("")
 * snapshot and waitForNewWindow. The destructor drops the watch connection, then stops openbox,
 * then Xvfb.
 */
#include "support/XvfbServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testsupport {

namespace {
// Time left until `deadline`, clamped at zero so an expired deadline gives a zero wait, never a
// negative one.
std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
}
}  // namespace

XvfbServer::XvfbServer(WindowManager windowManager) {
    // Xvfb picks a free display itself and writes its number to the file given with -displayfd.
    TempDir scratch;
    std::string numberFile = scratch.file("display");
    int fd = open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    std::string fdText = std::to_string(fd);
    server_.dieWithTestProcess();  // also when a test program keeps its display until it exits
    bool started = server_.start("/usr/bin/Xvfb", {"-displayfd", fdText, "-screen", "0", "1024x768x24", "-nolisten",
                                                   "tcp", "-noreset"});
    // The parent's copy is closed once the start call returns, whether or not it succeeded.
    close(fd);
    if (!started) return;
    std::string number;
    waitFor(
        [&] {
            number = readFile(numberFile);
            // Only a line ending in a newline counts, so a number still being written is not taken
            // early.
            return !number.empty() && number.back() == '\n';
        },
        std::chrono::seconds(10));
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = ":" + number;
    // When openbox was asked for and did not start, display_ is cleared, so callers treat the
    // display as unusable although Xvfb runs.
    if (!display_.empty() && windowManager == WindowManager::openbox && !startWindowManager()) display_.clear();
}

bool XvfbServer::startWindowManager() {
    // openbox runs its start-up command once it manages the screen: the file it makes is the ready event.
    const std::string ready = windowManagerHome_.file("wm-ready");
    windowManager_.dieWithTestProcess();
    if (!windowManager_.start("/usr/bin/openbox", {"--sm-disable", "--startup", "/usr/bin/touch " + ready},
                              {{"DISPLAY", display_}, {"HOME", windowManagerHome_.path()},
                               {"XDG_CONFIG_HOME", windowManagerHome_.file("config")}}))
        return false;
    return waitFor([&] { return access(ready.c_str(), F_OK) == 0; }, std::chrono::seconds(20));
}

XvfbServer::~XvfbServer() {
    watch_.reset();  // the connection goes before the display
    if (windowManager_.pid() > 0) {
        // 15 is SIGTERM; each child gets up to 5 s to end.
        windowManager_.signal(15);
        windowManager_.wait(std::chrono::seconds(5));
    }
    server_.signal(15);
    server_.wait(std::chrono::seconds(5));
}

bool XvfbServer::screenshot(const std::string& pngPath) const {
    if (display_.empty()) return false;
    ChildProcess shot;
    // Only an exit status of 0 counts as a written screenshot.
    return shot.run("/usr/bin/import", {"-display", display_, "-window", "root", pngPath}) == 0;
}

ScreenWatch& XvfbServer::watch() const {
    // watch_ is mutable so const methods can open the connection on first use.
    if (!watch_) watch_ = std::make_unique<ScreenWatch>(display_);
    return *watch_;
}

std::string XvfbServer::capture() const {
    if (display_.empty()) return {};
    // Fallback when the watch cannot open: an xwd dump of the root window, compared byte for byte.
    if (watch().open()) return watch().pixels();
    ChildProcess dump;
    if (dump.run("/usr/bin/xwd", {"-root", "-silent", "-display", display_}) != 0) return {};
    return dump.stdoutText();
}

bool XvfbServer::waitForChange(const std::string& before, std::chrono::milliseconds timeout) const {
    if (display_.empty()) return false;
    if (!watch().open())
        return waitFor(
            [&] {
                // Without drawing reports, the screen is polled by full captures until one differs
                // from `before`.
                const std::string now = capture();
                return !now.empty() && now != before;
            },
            timeout);
    // The screen is read again only after the server reported drawing: drawing after the forget and
    // before the read is in the read, and reports again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Forgetting before the read means any drawing after it is reported to the next wait.
        watch().forgetDrawing();
        const std::string now = watch().pixels();
        if (!now.empty() && now != before) return true;
        // No drawing within the time left ends the wait as unchanged; each report leads to another
        // read.
        if (!watch().waitForDrawing(left(deadline))) return false;
    }
}

void XvfbServer::settle(std::chrono::milliseconds timeout) const {
    if (display_.empty()) return;
    if (!watch().open()) {
        // Fallback: still when two captures in a row are equal and not empty.
        std::string last = capture();
        waitFor(
            [&] {
                std::string now = capture();
                const bool still = !now.empty() && now == last;
                last = std::move(now);
                return still;
            },
            timeout);
        return;
    }
    // Still: no drawing reported for a quiet span (shorter than the dark half of a blinking caret), or
    // drawing that left the same pixels for that span (a window that paints itself again unchanged).
    const std::chrono::milliseconds quiet(300);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    watch().forgetDrawing();
    std::string last = watch().pixels();
    auto sameSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        // No drawing within 300 ms (or the time left) counts as still.
        if (!watch().waitForDrawing(std::min(quiet, left(deadline)))) return;
        watch().forgetDrawing();
        std::string now = watch().pixels();
        // New pixels restart the quiet span; drawing that leaves the same pixels for 300 ms also
        // counts as still.
        if (now != last) {
            last = std::move(now);
            sameSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - sameSince >= quiet) {
            return;
        }
    }
}

bool XvfbServer::waitForChangeDrawn(const std::string& before, std::chrono::milliseconds timeout) const {
    if (!waitForChange(before, timeout)) return false;
    // settle's own default timeout applies; it gives no verdict, so only the change decides the
    // result.
    settle();
    return true;
}

std::string XvfbServer::xdotool(const std::vector<std::string>& args) const {
    ChildProcess tool;
    // DISPLAY is set for xdotool alone, with a 10 s limit; the exit status is not checked, and
    // callers judge by the output.
    tool.run("/usr/bin/xdotool", args, {{"DISPLAY", display_}}, std::chrono::seconds(10));
    return tool.stdoutText();
}

std::vector<std::string> XvfbServer::windows(const std::string& titleRegex) const {
    std::vector<std::string> found;
    // xdotool prints one window id per line; blank lines are dropped.
    std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", titleRegex}));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) found.push_back(line);
    return found;
}

std::string XvfbServer::waitWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) const {
    std::vector<std::string> found;
    // The assignment keeps the list of the last search, so the returned id comes from the search
    // that found windows.
    waitFor([&] { return !(found = windows(titleRegex)).empty(); }, timeout);
    return found.empty() ? std::string() : found.front();
}

void XvfbServer::giveKeyboard(const std::string& window) const {
    // windowactivate goes through the window manager; without one, windowfocus sets the focus
    // directly. --sync waits for it to take effect.
    xdotool({hasWindowManager() ? "windowactivate" : "windowfocus", "--sync", window});
}

bool XvfbServer::openMenu(const std::string& window, const std::vector<std::string>& selectKeys) const {
    giveKeyboard(window);
    if (!selectKeys.empty()) {
        // 200 ms between keys lets the tree follow each one.
        std::vector<std::string> keys = {"key", "--delay", "200"};
        keys.insert(keys.end(), selectKeys.begin(), selectKeys.end());
        xdotool(keys);
    }
    // The menu is a window of its own.
    const std::vector<std::string> before = windows("");
    xdotool({"key", "shift+F10"});
    if (waitForNewWindow(before).empty()) return false;
    settle();
    return true;
}

std::string XvfbServer::waitForNewWindow(const std::vector<std::string>& before, const std::string& titleRegex,
                                         std::chrono::milliseconds timeout) const {
    std::string found;
    waitFor(
        [&] {
            for (const std::string& id : windows(titleRegex))
                if (std::find(before.begin(), before.end(), id) == before.end()) {
                    found = id;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

std::string screenshotPath(const std::string& name) {
    const std::string dir = std::string(QV_BUILD_DIR) + "/screenshots";
    // create_directories does nothing when the folder exists.
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

}  // namespace testsupport
