/*
 * Process helpers for tests: a temporary directory, whole-file read and write, polling, and
 * ChildProcess. ChildProcess forks a program into its own process group with a merged environment,
 * sending its output either to pipes or to files. wait() reaps the child and caches its exit
 * status, which running(), run() and kill() build on. The destructor kills the whole group and
 * closes the pipes.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

std::string programPath(const std::string& relative) { return std::string(QV_BUILD_DIR) + "/" + relative; }

TempDir::TempDir() {
    char pattern[] = "/tmp/qvtest-XXXXXX";
    char* made = mkdtemp(pattern);
    // When mkdtemp fails, the path falls back to /tmp itself, which the destructor's prefix check
    // then refuses to remove.
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (path_.rfind("/tmp/qvtest-", 0) == 0) std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // Checks the predicate once more after the deadline, so a condition that came true during
        // the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {
// Children stay off the machine's system bus unless a test names a bus of its own.
const char* const kSystemBus = "DBUS_SYSTEM_BUS_ADDRESS";
const char* const kNoSystemBus = "unix:path=/nonexistent/qv-test-no-system-bus";

// Copies the parent environment minus overridden names and the system bus variable. The system bus
// then points at a socket that does not exist unless a test overrides it, and the overrides are
// added last. An override with an empty value therefore removes that variable altogether.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0 && name != kSystemBus) result.push_back(text);
    }
    if (overrides.count(kSystemBus) == 0) result.push_back(std::string(kSystemBus) + "=" + kNoSystemBus);
    for (const auto& item : overrides)
        if (!item.second.empty()) result.push_back(item.first + "=" + item.second);
    // Children built with the sanitizers ignore the known leaks inside the window toolkit's libraries.
    if (overrides.count("LSAN_OPTIONS") == 0 && !std::getenv("LSAN_OPTIONS"))
        result.push_back(std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR + "/scripts/lsan.supp");
    return result;
}

// The pointers reference the strings' own buffers, so `texts` must outlive the exec call; the
// array ends with the null entry exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(&text[0]);
    result.push_back(nullptr);
    return result;
}
}  // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = mergedEnvironment(env);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(envp);
    std::string outPath = outputDir_.file("stdout"), errPath = outputDir_.file("stderr");
    closePipes();
    // Close-on-exec: a child that another thread starts meanwhile must not keep these pipes open.
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    if (pipes_ && (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)) {
        for (int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    status_ = -1;
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own lets kill() signal the child and everything it starts in one
        // step.
        setpgid(0, 0);
        // With dieWithParent_, the kernel sends the child SIGKILL when its parent goes.
        if (dieWithParent_) prctl(PR_SET_PDEATHSIG, SIGKILL);
        // With pipes, stderr stays the test's own; without them, stdin reads /dev/null and both
        // outputs go to files that stdoutText() and stderrText() read later.
        if (pipes_) {
            dup2(input[0], 0);
            dup2(output[1], 1);
        } else {
            int devNull = open("/dev/null", O_RDONLY);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(devNull, 0);
            dup2(out, 1);
            dup2(err, 2);
        }
        execvpe(program.c_str(), argvPointers.data(), envPointers.data());
        // Reached only when exec fails; 127 is the shell's code for a command that could not be
        // run.
        _exit(127);
    }
    if (pipes_) {
        close(input[0]);
        close(output[1]);
        inputFd_ = input[1];
        outputFd_ = output[0];
        // After a failed fork the parent's ends of the pipes are closed too, so nothing is left
        // open.
        if (pid_ < 0) closePipes();
    }
    return pid_ > 0;
}

void ChildProcess::closeInput() {
    if (inputFd_ >= 0) close(inputFd_);
    inputFd_ = -1;
}

void ChildProcess::closePipes() {
    closeInput();
    if (outputFd_ >= 0) close(outputFd_);
    outputFd_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    // Once the child has been reaped, later calls just answer the cached status.
    if (pid_ <= 0) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child ended by a signal reports 128 plus the signal number, for example 137 for
            // SIGKILL; -1 means it was still running at the deadline.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            pid_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    // A wait with no time-out, which also reaps the child if it has ended.
    return wait(std::chrono::milliseconds(0)) == -1;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

std::string ChildProcess::stdoutText() const { return readFile(outputDir_.file("stdout")); }
std::string ChildProcess::stderrText() const { return readFile(outputDir_.file("stderr")); }

int ChildProcess::run(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, std::chrono::milliseconds timeout) {
    if (!start(program, args, env)) return -1;
    int status = wait(timeout);
    // A time-out kills and reaps the child, but -1 is still returned.
    if (status == -1) {
        signal(SIGKILL);
        wait(std::chrono::seconds(5));
    }
    return status;
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
}

ChildProcess::~ChildProcess() {
    kill();
    closePipes();
}

}  // namespace testsupport
