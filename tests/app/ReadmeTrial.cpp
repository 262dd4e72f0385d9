/*
 * Gives each README trial a private working folder and an environment, then runs the trial's lines
 * inside it. The constructor reads the lines once from README.md, links "build" to the build tree
 * and sets up the environment. Later calls take lines by index: background() starts a line ending
 * in "&" through env and bash as a PeerProcess the object owns, while run() and shell() run text
 * to its end in bash. Each command first changes into the folder.
 */
#include "ReadmeTrial.h"

#include <unistd.h>

#include <sstream>

#include "support/NamespacedNetwork.h"
#include "support/PrivateMounts.h"
#include "support/ProgramEnvironment.h"

namespace {
// Strips spaces and tabs at both ends, e.g. "  a b\t" gives first 2, last 4, length 3: "a b". An
// all-blank text gives "".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool endsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// `text` in single quotes for the shell.
std::string quoted(const std::string& text) {
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" turns into
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

// Faults are recorded, not thrown. A failed link overwrites the "no trial" message, and fault()
// shows only the last one.
ReadmeTrial::ReadmeTrial(const std::string& name, const std::string& display) : lines_(readLines(name)) {
    if (lines_.empty()) fault_ = "README.md has no trial \"" + name + "\"";
    // README lines that name build/... run this tree's programs through this link.
    if (::symlink(QV_BUILD_DIR, dir_.file("build").c_str()) != 0) fault_ = "cannot link build/ to the build tree";
    testsupport::ProgramEnvironment environment(dir_, display);
    // These entries are added to what ProgramEnvironment builds from the folder and display, then
    // copied into environment_.
    environment.with({{"QV_DRIVER_SOCKET", dir_.file("drv.sock")}, {"TMPDIR", dir_.path()}});
    environment_ = environment.values();
}

// Ends the background processes in reverse order of starting, before dir_ is destroyed.
ReadmeTrial::~ReadmeTrial() {
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) it->reset();
}

std::vector<std::string> ReadmeTrial::readLines(const std::string& name) {
    std::istringstream readme(testsupport::readFile(QV_SOURCE_DIR "/README.md"));
    const std::string mark = "<!-- trial: " + name + " -->";
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(readme, line) && trimmed(line) != mark) {
    }
    // Returns no lines when the marker is missing, has nothing after it, or is not followed
    // straight away by a ``` fence.
    if (!readme || !std::getline(readme, line) || line.rfind("```", 0) != 0) return lines;
    std::string joined;
    while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
        line = trimmed(line);
        // A trailing backslash joins lines, e.g. "a \" then "b" becomes "a b". Lines that are
        // empty after trimming add nothing.
        if (endsWith(line, '\\')) {
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        if (!joined.empty()) lines.push_back(joined);
        joined.clear();
    }
    return lines;
}

void ReadmeTrial::addEnvironment(const std::map<std::string, std::string>& entries) {
    for (const auto& [key, value] : entries) environment_[key] = value;
}

testsupport::PeerProcess* ReadmeTrial::background(size_t index, const std::string& readyText,
                                                  std::chrono::milliseconds timeout) {
    // Only an existing line ending in "&" is started; others give null without starting anything.
    if (index >= lines_.size() || !endsWith(lines_[index], '&')) return nullptr;
    std::string command = lines_[index];
    command = trimmed(command.substr(0, command.size() - 1));
    // As a script's background job: the trial's folder, and nothing on standard input.
    std::vector<std::string> argv = {"env"};
    // Entries with empty values become "-u KEY", which unsets them instead of setting them empty.
    // They are placed before the assignments.
    for (const auto& [key, value] : environment_)  // env takes its -u before the assignments
        if (value.empty()) argv.insert(argv.end(), {"-u", key});
    for (const auto& [key, value] : environment_)
        if (!value.empty()) argv.push_back(key + "=" + value);
    // exec replaces bash with the command, so the PeerProcess watches the command itself. The
    // command is spliced in unquoted, as shell text.
    argv.insert(argv.end(), {"/bin/bash", "-c", "cd " + quoted(dir_.path()) + " && exec " + command + " </dev/null"});
    // The process is stored before it starts, so one that fails to start is still kept until
    // destruction.
    processes_.push_back(std::make_unique<testsupport::PeerProcess>());
    if (!processes_.back()->startProgram(argv, readyText, timeout)) return nullptr;
    return processes_.back().get();
}

ReadmeTrial::Ran ReadmeTrial::run(size_t index) {
    // A background or out-of-range line gives the default Ran, status -1.
    if (index >= lines_.size() || endsWith(lines_[index], '&')) return Ran{};
    return runScript(lines_[index]);
}

ReadmeTrial::Ran ReadmeTrial::shell(const std::string& command) { return runScript(command); }

ReadmeTrial::Ran ReadmeTrial::runScript(const std::string& script) {
    testsupport::ChildProcess child;
    Ran ran;
    ran.status = child.run("/bin/bash", {"-c", "cd " + quoted(dir_.path()) + " && " + script}, environment_,
                           std::chrono::seconds(60));
    ran.out = child.stdoutText();
    ran.err = child.stderrText();
    return ran;
}

std::string ReadmeTrial::ask(const std::string& command) {
    testsupport::ChildProcess child;
    // The exit status is ignored. Standard error comes first in the result.
    child.run(testsupport::programPath("Quorvane"), {"-t", command}, environment_, std::chrono::seconds(30));
    return child.stderrText() + child.stdoutText();
}

TrialSandbox::TrialSandbox() {
    // The network namespace comes first. If it fails, the run folder is not tried and why_ says
    // so.
    if (!NamespacedNetwork::enterPrivate()) {
        why_ = "no private network namespace here";
        return;
    }
    why_ = testsupport::enterPrivateRunFolder({});
}
