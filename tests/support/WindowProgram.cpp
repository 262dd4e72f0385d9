/*
 * Runs the windowed client on a test display and drives it. Commands go through separate "-t"
 * senders, and state comes back as XML parsed into DeviceEvent records. Menus and dialogs are
 * reached with key presses on the display. WindowRun combines a test server, the driver simulator
 * and fake tools with one WindowProgram, and sets ready once the window appears and a chosen
 * device reads as free.
 */
#include "support/WindowProgram.h"

#include <csignal>

#include <tinyxml2.h>

#include "core/ClientModel.h"
#include "support/ProgramEnvironment.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

WindowProgram::WindowProgram(const testsupport::XvfbServer& display, const std::string& configText,
                             const SimProcess& sim, const FakeTools& tools,
                             const std::map<std::string, std::string>& extraEnv,
                             const std::vector<std::string>& extraArgs)
    : display_(display) {
    config_ = dir_.file("qvui.ini");
    args_ = {"-c", config_};
    args_.insert(args_.end(), extraArgs.begin(), extraArgs.end());
    testsupport::writeFile(config_, configText);
    // The environment gets the display, then the tools, the driver and the extra entries, built in
    // that order.
    env_ = testsupport::ProgramEnvironment(dir_, display.display()).withTools(tools).withDriver(sim).with(extraEnv).values();
    start();
}

WindowProgram::~WindowProgram() {
    // SIGTERM is sent only while the process still runs; the wait follows either way.
    if (process_->running()) process_->signal(SIGTERM);
    process_->wait(20s);
}

void WindowProgram::start() {
    // Each start makes a fresh ChildProcess, so restart() never reuses the ended one.
    process_ = std::make_unique<ChildProcess>();
    started_ = process_->start(testsupport::programPath("Quorvane"), args_, env_);
}

bool WindowProgram::restart() {
    if (process_->running()) {
        process_->signal(SIGTERM);
        process_->wait(20s);
    }
    start();
    return started_;
}

std::string WindowProgram::send(const std::string& command) {
    ChildProcess sender;
    sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env_, 20s);
    // Both streams are joined, because "-t" prints its answer on standard error.
    return sender.stdoutText() + sender.stderrText();
}

std::optional<DeviceEvent> WindowProgram::device(uint32_t address) {
    tinyxml2::XMLDocument document;
    // An answer that is not XML, such as a sender error, means no device.
    if (document.Parse(send("GET CLIENT STATE").c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
    for (auto* server = document.RootElement() ? document.RootElement()->FirstChildElement("server") : nullptr; server;
         server = server->NextSiblingElement("server"))
        for (auto* d = server->FirstChildElement("device"); d; d = d->NextSiblingElement("device"))
            if (DeviceEvent record = DeviceEvent::fromXML(d); record.address == address) return record;
    return std::nullopt;
}

bool WindowProgram::waitUsed(uint32_t address, bool used) {
    return testsupport::waitFor(
        [&] {
            const std::optional<DeviceEvent> d = device(address);
            // A missing device counts as not matching, so waiting for "free" also waits for the
            // device to appear.
            return d && ClientModel::usedByThisClient(*d) == used;
        },
        20s);
}

std::string WindowProgram::findWindow(const std::string& titleRegex) {
    const std::vector<std::string> found = display_.windows(titleRegex);
    return found.empty() ? std::string() : found.front();
}

bool WindowProgram::openMenu(const std::string& window, const std::vector<std::string>& selectKeys) {
    return display_.openMenu(window, selectKeys);
}

std::string WindowProgram::openStatistics(const std::string& window) {
    // About: the root menu's item above the separator before Exit.
    if (!openMenu(window, {"Home"})) return "";
    // The 300 ms delay between keys gives the opened menu time to take each one.
    xdotool({"key", "--delay", "300", "Up", "Up", "Return"});
    const std::string about = waitWindow("^About$", 20s);
    if (about.empty()) return "";
    xdotool({"windowactivate", "--sync", about});
    // Tab then space activates the next focused control; the Statistics window is awaited as its
    // result.
    xdotool({"key", "--delay", "200", "Tab", "space"});
    return waitWindow("^Statistics$", 20s);
}

WindowRun::WindowRun() {
    start({"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick",
           "--device-ext", "address=7,vid=3,pid=4,product=Printer,state=3,clientId=alice (501),clientHost=mac1"},
          9, "");
}

WindowRun::WindowRun(const std::vector<std::string>& serverArgs, uint32_t waitFreeAddress,
                     const std::string& extraConfig, testsupport::WindowManager manager)
    : display(manager) {
    start(serverArgs, waitFreeAddress, extraConfig);
}

void WindowRun::start(const std::vector<std::string>& serverArgs, uint32_t waitFreeAddress,
                      const std::string& extraConfig) {
    // Each early return leaves ready unset: no display, no server, or a program or simulator that
    // did not start.
    if (display.display().empty()) return;
    if (!server.start(serverArgs)) return;
    tools.setLoadedVersion("2.0.3");
    // The configuration turns AutoFind off and lists only this server's port as a manual hub, then
    // appends the test's lines.
    program.reset(new WindowProgram(
        display, "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n" +
                     extraConfig,
        sim, tools));
    if (!program->started() || !sim.ready()) return;
    window = program->waitWindow("^Quorvane Client$", 60s);
    // The run is ready only when the main window is found and the device at waitFreeAddress reads
    // as not used by this client.
    ready = !window.empty() && program->waitUsed(waitFreeAddress, false);
}
