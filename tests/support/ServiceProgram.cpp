/*
 * Builds and runs the service's command lines. start() puts an optional wrapper in front of the
 * program and its fixed service flags. send() runs a separate "-t" sender process with the same
 * environment, and stop() uses send("EXIT") before waiting. The log file is the readiness signal,
 * polled through waitForLog().
 */
#include "support/ServiceProgram.h"

#include "support/ProgramEnvironment.h"

namespace testsupport {

std::string ServiceProgram::Sent::line() const {
    // Strips every trailing CR and LF, not just one, so "FALSE\r\n" gives "FALSE".
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

ServiceProgram::ServiceProgram(const TempDir& dir, const std::string& name)
    : dir_(dir), config_(dir.file(name + ".ini")), log_(dir.file(name + ".log")) {
    env_ = ProgramEnvironment(dir).values();
}

bool ServiceProgram::start(const std::vector<std::string>& extraArgs, const std::vector<std::string>& wrapper) {
    // The wrapper comes first, so its first word becomes the executable: with {"ip", "netns",
    // "exec", "ns1"} the program run is "ip" and the service path is only an argument; with no
    // wrapper it is the service itself.
    std::vector<std::string> command = wrapper;
    command.insert(command.end(), {programPath("Quorvane"), "-n", "-e", "-c", config_, "-l", log_});
    command.insert(command.end(), extraArgs.begin(), extraArgs.end());
    const std::string program = command.front();
    command.erase(command.begin());
    return process_.start(program, command, env_);
}

bool ServiceProgram::waitUntilServing(std::chrono::milliseconds timeout) const {
    return waitForLog("IPC available at", timeout);
}

bool ServiceProgram::startServing(const std::vector<std::string>& extraArgs, const std::vector<std::string>& wrapper) {
    return start(extraArgs, wrapper) && waitUntilServing();
}

ServiceProgram::Sent ServiceProgram::send(const std::string& command, const std::vector<std::string>& extra,
                                          std::chrono::milliseconds timeout) const {
    ChildProcess sender;
    std::vector<std::string> args = {"-t", command};
    args.insert(args.end(), extra.begin(), extra.end());
    Sent sent;
    sent.status = sender.run(programPath("Quorvane"), args, env_, timeout);
    sent.err = sender.stderrText();
    sent.out = sender.stdoutText();
    return sent;
}

int ServiceProgram::stop(std::chrono::milliseconds timeout) {
    // A process that is not running gets no EXIT, only the wait.
    if (!process_.running()) return process_.wait(timeout);
    send("EXIT");
    return process_.wait(timeout);
}

bool ServiceProgram::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return logHas(text); }, timeout);
}

std::string ServiceProgram::diagnostics() {
    return "--- log ---\n" + logText() + "\n--- standard error ---\n" + process_.stderrText();
}

}  // namespace testsupport
