// The test host's command object and process functions, as a host product would supply them to the library:
// programs are started with fork and exec and an argument vector (never a shell), children are kept by the
// object that started them, and termination reaches only children that this host started itself.
#include "hostlib/OrvikExternalCmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "HostOutput.h"

namespace {

constexpr int kExitWaitMs = 5000;

// A program that runCommand started and an object keeps.
struct KeptChild {
    pid_t pid = -1;
    std::string path;
};

// Every kept child of this host, so that terminateProcess finds the ones of a path.
std::vector<KeptChild*>& keptChildren() {
    static std::vector<KeptChild*> children;
    return children;
}

// Starts `path` with `arguments`; `outFd` (when >= 0) becomes standard output, and standard error too with
// `withStandardError`. Returns the child's id, or -1 when the program could not be started (the exec's failure
// comes back through a pipe that closes on a successful exec).
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, int outFd, bool withStandardError) {
    std::vector<std::string> texts = {path};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(&text[0]);
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        if (outFd >= 0) {
            dup2(outFd, STDOUT_FILENO);
            if (withStandardError) dup2(outFd, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// SIGTERM, then the exit collected (SIGKILL when it does not come in time). Returns the wait status.
int endChild(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < kExitWaitMs; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

std::string statusText(int status) {
    if (WIFSIGNALED(status)) return "signal=" + std::to_string(WTERMSIG(status));
    return "exit=" + std::to_string(WEXITSTATUS(status));
}

void forget(KeptChild& child) {
    child.pid = -1;
    child.path.clear();
}

}  // namespace

namespace orvik {

struct OrvikExternalCmd::Impl {
    KeptChild kept;
    FILE* pipe = nullptr;
    pid_t pipePid = -1;

    void closePipe() {
        if (!pipe) return;
        std::fclose(pipe);
        waitpid(pipePid, nullptr, 0);
        pipe = nullptr;
        pipePid = -1;
    }
};

OrvikExternalCmd::OrvikExternalCmd() : impl_(new Impl) { keptChildren().push_back(&impl_->kept); }

OrvikExternalCmd::~OrvikExternalCmd() {
    impl_->closePipe();
    exitCmd();
    auto& children = keptChildren();
    children.erase(std::remove(children.begin(), children.end(), &impl_->kept), children.end());
    delete impl_;
}

FILE* OrvikExternalCmd::openPipe(const std::string& name, const std::string& path,
                                 const std::vector<std::string>& arguments, int* pid, bool withStandardError) {
    impl_->closePipe();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    const pid_t child = spawn(path, arguments, ends[1], withStandardError);
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        hostSay("HOST openPipe " + name + " failed " + path);
        return nullptr;
    }
    impl_->pipe = fdopen(ends[0], "r");
    if (!impl_->pipe) {
        close(ends[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return nullptr;
    }
    impl_->pipePid = child;
    if (pid) *pid = child;
    return impl_->pipe;
}

bool OrvikExternalCmd::runCommand(const std::string& name, const std::string& path,
                                  const std::vector<std::string>& arguments, bool wait, bool quiet) {
    if (hasBeenStarted()) {
        hostSay("HOST runCommand " + name + " refused: a started program is still kept");
        return false;
    }
    int sink = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const pid_t child = spawn(path, arguments, sink, true);
    if (sink >= 0) close(sink);
    hostSay("HOST runCommand " + name + " pid=" + std::to_string(child) + " " + path + " " + cmdArgsToString(arguments));
    if (child < 0) return false;
    if (wait) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    impl_->kept.pid = child;
    impl_->kept.path = path;
    return true;
}

bool OrvikExternalCmd::hasBeenStarted() { return impl_->kept.pid > 0; }

void OrvikExternalCmd::exitCmd() {
    if (!hasBeenStarted()) return;
    const pid_t pid = impl_->kept.pid;
    const int status = endChild(pid);
    forget(impl_->kept);
    hostSay("HOST exitCmd pid=" + std::to_string(pid) + " " + statusText(status));
}

std::string OrvikExternalCmd::cmdArgsToString(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        const bool quote = argument.empty() || argument.find(' ') != std::string::npos;
        text += quote ? "\"" + argument + "\"" : argument;
    }
    return text;
}

void terminateProcess(const std::string& path) {
    int ended = 0;
    for (KeptChild* child : keptChildren()) {
        if (child->pid <= 0 || child->path != path) continue;
        endChild(child->pid);
        forget(*child);
        ++ended;
    }
    hostSay("HOST terminateProcess " + path + " ended=" + std::to_string(ended));
}

void sleepMS(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace orvik
