#include "driver/WindowProgram.h"

#include <csignal>

#include <tinyxml2.h>

#include "core/ClientModel.h"

using namespace std::chrono_literals;

WindowProgram::WindowProgram(const testsupport::XvfbServer& display, const std::string& configText,
                             const SimProcess& sim, const FakeTools& tools,
                             const std::map<std::string, std::string>& extraEnv) {
    config_ = dir_.file("qvui.ini");
    testsupport::writeFile(config_, configText);
    env_ = {{"DISPLAY", display.display()},
            {"NO_AT_BRIDGE", "1"},
            {"QV_IPC_PATH", dir_.file("qvc")},
            {"HOME", dir_.path()},
            {"TMPDIR", dir_.path()},
            {"PATH", tools.pathValue()},
            {"QV_FAKE_TOOL_LOG", tools.logPath()},
            {"QV_FAKE_STATE", tools.stateDir()},
            {"QV_DRIVER_SOCKET", sim.socketPath()}};
    // An extraEnv entry with the same name replaces the default above.
    for (const auto& [name, value] : extraEnv) env_[name] = value;
    // A failed start is only recorded in started_; nothing throws.
    started_ = process_.start(testsupport::programPath("Quorvane"), {"-c", config_}, env_);
}

WindowProgram::~WindowProgram() {
    if (process_.running()) process_.signal(SIGTERM);
    // The wait also runs when the process has already ended, so it gets reaped.
    process_.wait(20s);
}

std::string WindowProgram::send(const std::string& command) {
    testsupport::ChildProcess sender;
    // Passing env_ points the -t client at the same QV_IPC_PATH; its exit status is ignored, and
    // stdout and stderr are joined.
    sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env_, 20s);
    return sender.stdoutText() + sender.stderrText();
}

std::optional<DeviceEvent> WindowProgram::device(uint32_t address) {
    tinyxml2::XMLDocument document;
    // Unparsable output, such as an error text, gives nullopt, the same as an absent device.
    if (document.Parse(send("GET CLIENT STATE").c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
    for (auto* server = document.RootElement() ? document.RootElement()->FirstChildElement("server") : nullptr; server;
         server = server->NextSiblingElement("server"))
        for (auto* d = server->FirstChildElement("device"); d; d = d->NextSiblingElement("device"))
            if (DeviceEvent record = DeviceEvent::fromXML(d); record.address == address) return record;
    return std::nullopt;
}

// Polls for up to 20 s; returns false if the device is still missing or its used state still
// differs at the deadline.
bool WindowProgram::waitUsed(uint32_t address, bool used) {
    return testsupport::waitFor(
        [&] {
            const std::optional<DeviceEvent> d = device(address);
            return d && ClientModel::usedByThisClient(*d) == used;
        },
        20s);
}

std::string WindowProgram::xdotool(const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    // Only DISPLAY is passed to xdotool.
    tool.run("/usr/bin/xdotool", args, {{"DISPLAY", env_.at("DISPLAY")}}, 10s);
    return tool.stdoutText();
}

std::string WindowProgram::waitWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) {
    std::string window;
    testsupport::waitFor(
        [&] { return !(window = xdotool({"search", "--onlyvisible", "--name", titleRegex})).empty(); }, timeout);
    // Returns the first id; on timeout, window is empty and find gives npos, so substr(0, npos)
    // returns "".
    return window.substr(0, window.find('\n'));
}

// mkdir -p creates QV_BUILD_DIR/screenshots on every call without failing if it exists; only the
// path is returned, and no file is written.
std::string screenshotPath(const std::string& name) {
    const std::string dir = std::string(QV_BUILD_DIR) + "/screenshots";
    testsupport::ChildProcess mkdir;
    mkdir.run("/bin/mkdir", {"-p", dir});
    return dir + "/" + name + ".png";
}
