/*
 * Runs the test host as a child process and reads what it printed. start puts the client library's
 * path in front of the steps and launches the host, and finish waits for it to end. Every query
 * re-reads the whole captured standard output, splits it into lines and unescapes each one, so a
 * query reflects only what had been printed when it was called. linesWith filters those lines by
 * prefix, and result, records and waitLine are built on it. The free functions read /proc to find
 * a process's children and arguments and to tell whether it still runs.
 */
#include "hostlib/HostProgram.h"

#include <dirent.h>

#include <cstdlib>
#include <sstream>

#include "support/ProgramEnvironment.h"

using testsupport::programPath;

namespace {
// Reverses the host's escaping. \n, \r and \t become their control characters, \x with two
// following hex digits becomes that byte, and any other escaped character stands for itself, so
// two backslashes give one. A backslash at the very end is kept as it is. A \x with fewer than two
// characters after it falls to the last branch and yields a plain 'x'.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        // Moves i onto the escaped character; the loop's ++i then steps past it.
        const char next = text[++i];
        if (next == 'n') out += '\n';
        else if (next == 'r') out += '\r';
        else if (next == 't') out += '\t';
        else if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            // Skips the two hex digits just consumed.
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

std::map<std::string, std::string> HostProgram::environment(const testsupport::TempDir& dir,
                                                            const std::string& display) {
    // Takes the private environment for dir and display and adds NO_AT_BRIDGE=1 to it.
    return testsupport::ProgramEnvironment(dir, display).with({{"NO_AT_BRIDGE", "1"}}).values();
}

int HostProgram::run(const std::vector<std::string>& steps, const std::map<std::string, std::string>& env) {
    // A failed launch gives -1 without waiting.
    if (!start(steps, env)) return -1;
    return finish();
}

bool HostProgram::start(const std::vector<std::string>& steps, const std::map<std::string, std::string>& env) {
    // The host's argument list is the library path followed by the steps, in the order given.
    std::vector<std::string> args = {programPath("libQuorvaneClient.so")};
    args.insert(args.end(), steps.begin(), steps.end());
    return process_.start(programPath("tools/qv-test-host"), args, env);
}

int HostProgram::finish(std::chrono::milliseconds timeout) { return process_.wait(timeout); }

std::vector<std::string> HostProgram::lines() const {
    std::vector<std::string> out;
    std::istringstream in(process_.stdoutText());
    // getline removes the real newlines, and unescaping runs afterwards, so an escaped \n inside a
    // record never splits it into two lines.
    for (std::string line; std::getline(in, line);) out.push_back(unescaped(line));
    return out;
}

bool HostProgram::waitLine(const std::string& prefix, int skip, std::chrono::milliseconds timeout) {
    // Counts the matching lines afresh on each poll. skip 0 waits for the first such line and skip
    // 1 for the second.
    return testsupport::waitFor([&] { return int(linesWith(prefix).size()) > skip; }, timeout);
}

std::string HostProgram::result(const std::string& function, int n) const {
    const std::vector<std::string> found = linesWith("RESULT " + function + " ");
    if (n >= int(found.size())) return "<none>";
    // The prefix ends in a blank, so asking for "qvError" never picks up a "RESULT qvErrorMsg ..."
    // line.
    return found[n].substr(std::string("RESULT " + function + " ").size());
}

std::vector<std::string> HostProgram::linesWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (startsWith(line, prefix)) found.push_back(line);
    return found;
}

std::vector<std::string> HostProgram::records(const std::string& level) const {
    std::vector<std::string> found;
    // Drops the level and its '|' separator: "DEBUG|x" read at level DEBUG gives "x".
    for (const std::string& line : linesWith(level + "|")) found.push_back(line.substr(level.size() + 1));
    return found;
}

// Searches the transcript, so text found in the host's standard error also counts.
bool HostProgram::anyLineContains(const std::string& text) const { return transcript().find(text) != std::string::npos; }

std::string HostProgram::transcript() const {
    std::string text;
    for (const std::string& line : lines()) text += line + "\n";
    // Standard error comes after a separator line, following all printed lines.
    return text + "--- host stderr ---\n" + process_.stderrText();
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    // Without a readable /proc the list is empty.
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        // atoi gives 0 for entries that are not numbers, such as "self", and those are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');  // the name in parentheses may hold blanks
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // The state and the parent id are the first two fields after the closing parenthesis.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

std::vector<std::string> argumentsOf(pid_t pid) {
    const std::string raw = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument in cmdline ends with a NUL, so only pieces followed by a NUL are collected.
    for (size_t zero; (zero = raw.find('\0', start)) != std::string::npos; start = zero + 1)
        args.push_back(raw.substr(start, zero - start));
    // The first entry is the program itself, so it is removed.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

bool processRunning(pid_t pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // A missing or unreadable stat file counts as not running.
    if (close == std::string::npos) return false;
    char state = 0;
    std::sscanf(stat.c_str() + close + 1, " %c", &state);
    // 'Z' is an ended process that has not been collected yet and 'X' a dead one, so neither
    // counts as running.
    return state != 'Z' && state != 'X';
}
