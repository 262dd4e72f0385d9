/*
 * Builds a private directory with `bin/`, `state/` and `root/`, where every fake tool is a symlink
 * to one script under the tool's name. It saves PATH and QV_SERVICE_ROOT and points them at that
 * directory, and sets the log and state variables. The destructor restores or unsets these
 * variables. The tools read their status and version variables and the state files when they run,
 * so settings made after construction apply to later calls. `calls` reads the shared log back line
 * by line.
 */
#include "support/FakeTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {
// These are always linked into `bin/` and found through PATH.
const char* const kTools[] = {"kextstat", "installer", "kextunload", "diskutil", "open", "sync", "rm"};
// The tools a root process runs from fixed paths under the root prefix.
struct FixedTool {
    const char* name;
    const char* folder;
};
// Each entry's folder is where a root process looks for the tool beneath the root prefix.
const FixedTool kFixedTools[] = {{"cp", "/bin"}, {"launchctl", "/bin"}, {"osascript", "/usr/bin"}};
const char* const kScript = QV_SOURCE_DIR "/tests/support/fake-tools/faketool";
}

FakeTools::FakeTools() {
    bin_ = dir_.file("bin");
    state_ = dir_.file("state");
    mkdir(bin_.c_str(), 0700);
    mkdir(state_.c_str(), 0700);
    for (const char* tool : kTools) {
        if (symlink(kScript, (bin_ + "/" + tool).c_str()) != 0) continue;
    }
    // A process of another user finds these on PATH; root takes them from the fixed paths.
    if (geteuid() != 0)
        for (const FixedTool& tool : kFixedTools) (void)!symlink(kScript, (bin_ + "/" + tool.name).c_str());
    // Called before QV_SERVICE_ROOT is set, because it fills `root_`.
    placeUnder(dir_.file("root"));
    const char* root = getenv("QV_SERVICE_ROOT");
    hadRoot_ = root != nullptr;
    // `hadRoot_` tells an unset variable from an empty one, so the destructor can restore either
    // exactly.
    oldRoot_ = root ? root : "";
    setenv("QV_SERVICE_ROOT", root_.c_str(), 1);
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", pathValue().c_str(), 1);
    setenv("QV_FAKE_TOOL_LOG", logPath().c_str(), 1);
    setenv("QV_FAKE_STATE", state_.c_str(), 1);
    // Starts the record empty.
    testsupport::writeFile(logPath(), "");
}

FakeTools::~FakeTools() {
    setenv("PATH", oldPath_.c_str(), 1);
    if (hadRoot_)
        setenv("QV_SERVICE_ROOT", oldRoot_.c_str(), 1);
    else
        unsetenv("QV_SERVICE_ROOT");
    unsetenv("QV_FAKE_TOOL_LOG");
    unsetenv("QV_FAKE_STATE");
    unsetenv("QV_FAKE_INSTALLS_VERSION");
    // Only the status variables set through `setStatus` are removed; a name listed twice is
    // harmless.
    for (const std::string& name : setVariables_) unsetenv(name.c_str());
}

// The fake directory comes first so its tools shadow the system ones; for example, "/tmp/x/bin"
// and "/usr/bin" give "/tmp/x/bin:/usr/bin".
std::string FakeTools::pathValue() const { return bin_ + ":" + oldPath_; }

void FakeTools::setLoadedVersion(const std::string& version) { testsupport::writeFile(state_ + "/kextversion", version); }

void FakeTools::setInstallsVersion(const std::string& version) { setenv("QV_FAKE_INSTALLS_VERSION", version.c_str(), 1); }

void FakeTools::setStatus(const std::string& tool, int status) {
    const std::string name = "QV_FAKE_STATUS_" + tool;
    setenv(name.c_str(), std::to_string(status).c_str(), 1);
    setVariables_.push_back(name);
}

void FakeTools::hold(const std::string& tool) { mkfifo((state_ + "/hold-" + tool).c_str(), 0600); }

// Opening the pipe for writing waits for the held tool to open it for reading.
void FakeTools::release(const std::string& tool) {
    // Without O_CREAT, a tool that was never held has no pipe, so `open` fails and this returns at
    // once.
    const int fd = open((state_ + "/hold-" + tool).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, "\n", 1) != 1) {
    }
    close(fd);
}

void FakeTools::remove(const std::string& tool) {
    unlink((bin_ + "/" + tool).c_str());
    // Under root, the copy at the fixed path goes too.
    const std::string fixed = fixedPath(tool);
    if (!fixed.empty()) unlink(fixed.c_str());
}

void FakeTools::replace(const std::string& tool, const std::string& script) {
    remove(tool);
    const std::string fixed = fixedPath(tool);
    // `remove` has already deleted the symlink, so this writes a new file instead of writing
    // through the link into the shared script.
    const std::string path = fixed.empty() ? bin_ + "/" + tool : fixed;
    testsupport::writeFile(path, script);
    chmod(path.c_str(), 0755);
}

void FakeTools::placeUnder(const std::string& root) {
    root_ = root;
    mkdir(root.c_str(), 0755);
    for (const FixedTool& tool : kFixedTools) {
        // Makes each leading folder in order; "/usr/bin" makes "/usr" and then "/usr/bin", and
        // "/bin" makes only "/bin". A folder that already exists is left as it is.
        for (const char* part : {"/bin", "/usr", "/usr/bin"})
            if (std::string(tool.folder).rfind(part, 0) == 0) mkdir((root + part).c_str(), 0755);
        (void)!symlink(kScript, (root + tool.folder + "/" + tool.name).c_str());
    }
}

std::string FakeTools::fixedPath(const std::string& tool) const {
    // Fixed paths apply only when this process runs as root.
    if (geteuid() != 0) return "";
    for (const FixedTool& fixed : kFixedTools)
        if (tool == fixed.name) return root_ + fixed.folder + "/" + fixed.name;
    return "";
}

std::vector<std::string> FakeTools::calls() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile(logPath()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> FakeTools::callsOf(const std::string& tool) const {
    std::vector<std::string> out;
    for (const std::string& line : calls())
        if (line.rfind(tool + "\t", 0) == 0 || line == tool) out.push_back(line);
    return out;
}
