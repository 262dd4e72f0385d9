#include "core/HookRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <system_error>

#include <wx/log.h>

#include "foundation/ThreadName.h"

namespace {
// Only where the kernel has no process descriptors: how often a running command is looked at.
constexpr auto kFallbackPollInterval = std::chrono::milliseconds(10);

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Sleeps until the child has ended (its process descriptor turns readable), `wakeFd` turns readable or
// the deadline passes; without a process descriptor, one short pause.
void waitForChild(int processFd, int wakeFd, std::chrono::steady_clock::time_point deadline) {
    if (processFd < 0) {
        std::this_thread::sleep_for(kFallbackPollInterval);
        return;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd waits[2] = {{processFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    (void)!::poll(waits, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execShell(const char* command, int devNull) {
    setpgid(0, 0);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    // Close every other descriptor of the client (sockets, pipes, the configuration file).
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        long last = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (last > 0 ? last : 1024); ++fd) close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
}
}  // namespace

HookRunner::HookRunner(std::chrono::milliseconds timeLimit, size_t maxJobs, size_t maxWorkers)
    : timeLimit_(timeLimit), maxJobs_(maxJobs), maxWorkers_(maxWorkers > 0 ? maxWorkers : 1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopRead_.reset(fds[0]);
        stopWrite_.reset(fds[1]);
    } else {
        wxLogError("The client hook runner cannot make its stop pipe, error %d; a shutdown waits for running hooks",
                   errno);
    }
}

HookRunner::~HookRunner() { shutdown(); }

bool HookRunner::submit(Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (jobs_.size() >= maxJobs_) {
        wxLogError("Too many client hooks are waiting to run; a request was dropped");
        return false;
    }
    jobs_.push_back(std::move(job));
    if (!ensureWorkers()) {
        jobs_.pop_back();
        wxLogError("The client hook thread could not be started; a request was dropped");
        return false;
    }
    wake_.notify_all();
    return true;
}

std::deque<HookRunner::Job>::iterator HookRunner::nextRunnable() {
    // Jobs wait in submit order, so the first one of an idle lane is that lane's earliest.
    for (auto job = jobs_.begin(); job != jobs_.end(); ++job)
        if (!busyLanes_.count(job->lane)) return job;
    return jobs_.end();
}

size_t HookRunner::runnableCount() const {
    std::set<uint64_t> lanes;
    for (const Job& job : jobs_)
        if (!busyLanes_.count(job.lane)) lanes.insert(job.lane);
    return lanes.size();
}

bool HookRunner::ensureWorkers() {
    // A worker that was woken but has not yet taken its job still counts as idle, and the job still waits,
    // so the comparison stays right between a notify and the wake-up.
    size_t wanted = runnableCount();
    while (idleWorkers_ < wanted && workers_.size() < maxWorkers_) {
        try {
            workers_.push_back(ThreadName::start(ThreadRole::HookWorker, &HookRunner::run, this));
        } catch (const std::system_error&) {
            return !workers_.empty();
        }
        ++idleWorkers_;  // counted at once, so the loop does not start more than are wanted
    }
    return true;
}

void HookRunner::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        auto job = jobs_.end();
        wake_.wait(lock, [&] {
            if (stopping_) return true;
            job = nextRunnable();
            return job != jobs_.end();
        });
        --idleWorkers_;
        if (stopping_) return;
        const uint64_t lane = job->lane;
        Job current = std::move(*job);
        jobs_.erase(job);
        busyLanes_.insert(lane);
        lock.unlock();
        runJob(current);
        current = Job();  // the follow-up's captures go before the lane is free
        lock.lock();
        busyLanes_.erase(lane);
        ++idleWorkers_;
        wake_.notify_all();  // the lane's next job may start now
    }
}

void HookRunner::runJob(Job& job) {
    auto stop = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    };
    for (const Command& hook : job.commands) {
        if (stop()) return;
        bool timedOut = false;
        int status = runCommand(hook.command, timeLimit_, stopRead_.get(), &timedOut);
        if (timedOut)
            wxLogWarning("Client hook %s did not finish within %lld s and was stopped", hook.key,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(timeLimit_).count()));
        wxLogMessage("Executed %s \"%s\" returned %d", hook.key, hook.command, status);
    }
    if (!job.followUp) return;
    // The follow-up runs under the lock, so shutdown() cannot return while it posts.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) job.followUp();
}

int HookRunner::runCommand(const wxString& command, std::chrono::milliseconds timeLimit, int wakeFd, bool* timedOut) {
    *timedOut = false;
    const std::string text(command.mb_str(wxConvLibc));
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t child = fork();
    if (child == 0) execShell(text.c_str(), devNull);
    if (devNull >= 0) close(devNull);
    if (child < 0) return -1;
    setpgid(child, child);  // also here, so the kill below reaches the group whichever runs first
    const int processFd = openProcessDescriptor(child);
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    while (true) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        bool expired = std::chrono::steady_clock::now() >= deadline;
        if (expired || isReadable(wakeFd)) {
            *timedOut = expired;
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        waitForChild(processFd, wakeFd, deadline);
    }
    if (processFd >= 0) close(processFd);
    return status;
}

bool HookRunner::isReadable(int fd) {
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

void HookRunner::shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        workers.swap(workers_);
        wake_.notify_all();
    }
    if (stopWrite_.valid()) {
        const char byte = 1;
        (void)!::write(stopWrite_.get(), &byte, 1);  // stays readable: every running command is killed
    }
    for (std::thread& worker : workers)
        if (worker.joinable()) worker.join();
}

size_t HookRunner::busyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size() + busyLanes_.size();
}

size_t HookRunner::workerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}
