#include "AdminProgram.h"

#include <csignal>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;

namespace admintest {

std::string shotPath(const std::string& name) {
    const std::string dir = std::string(QV_BUILD_DIR) + "/screenshots";
    testsupport::ChildProcess mkdir;
    mkdir.run("/bin/mkdir", {"-p", dir});
    return dir + "/" + name + ".png";
}

AdminProgram::~AdminProgram() {
    if (process_.running()) process_.signal(SIGTERM);
    process_.wait(20s);
}

bool AdminProgram::start(int serverPort) {
    config_ = dir_.file("qvui.ini");
    log_ = dir_.file("quorvane.log");
    testsupport::writeFile(config_, "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" +
                                        std::to_string(serverPort) + "\n");
    env_ = {{"DISPLAY", display_}, {"NO_AT_BRIDGE", "1"}, {"QV_IPC_PATH", dir_.file("qvc")},
            {"HOME", dir_.path()}, {"TMPDIR", dir_.path()}};
    return process_.start(testsupport::programPath("Quorvane"), {"-c", config_, "-l", log_}, env_);
}

std::string AdminProgram::send(const std::string& command) {
    testsupport::ChildProcess sender;
    sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env_, 20s);
    return sender.stdoutText() + sender.stderrText();
}

std::string AdminProgram::xdotool(const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    tool.run("/usr/bin/xdotool", args, {{"DISPLAY", display_}}, 10s);
    return tool.stdoutText();
}

std::vector<std::string> AdminProgram::windows(const std::string& pattern) {
    std::vector<std::string> found;
    std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", pattern}));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) found.push_back(line);
    }
    return found;
}

std::string AdminProgram::waitWindow(const std::string& pattern) {
    std::vector<std::string> found;
    testsupport::waitFor([&] { return !(found = windows(pattern)).empty(); }, 60s);
    return found.empty() ? std::string() : found.front();
}

std::string AdminProgram::logText() { return testsupport::readFile(log_); }

size_t AdminProgram::logCount(const std::string& text) {
    const std::string log = logText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

long AdminProgram::peakKiB() {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

}  // namespace admintest
