#include "support/TestServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

bool TestServerProcess::start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(QV_BUILD_DIR) + "/tools/qv-test-server", "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    return startProgram(argv, "LISTENING ");
}

bool TestServerProcess::startProgram(std::vector<std::string> argv, const std::string& readyText,
                                     std::chrono::milliseconds timeout) {
    // Close-on-exec: a child that another thread starts meanwhile must not keep this pipe open.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid_ < 0) {
        close(pipeFds[0]);
        return false;
    }
    reader_ = std::thread(&TestServerProcess::readLines, this, pipeFds[0]);
    if (!waitForLine(readyText, timeout)) return false;
    const int listening = indexOf("LISTENING ");
    if (listening < 0) return true;
    port_ = std::atoi(lines()[size_t(listening)].substr(10).c_str());
    return port_ > 0;
}

TestServerProcess::~TestServerProcess() { stop(); }

void TestServerProcess::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

void TestServerProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();  // the pipe ends with the child
}

void TestServerProcess::readLines(int fd) {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, size_t(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            arrived_.notify_all();
        }
    }
    close(fd);
}

std::vector<std::string> TestServerProcess::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int TestServerProcess::indexOf(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) return int(i);
    return -1;
}

int TestServerProcess::countLines(const std::string& text, Match match) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const std::string& line : lines_) {
        switch (match) {
            case Match::contains: count += line.find(text) != std::string::npos; break;
            case Match::startsWith: count += line.rfind(text, 0) == 0; break;
            case Match::whole: count += line == text; break;
        }
    }
    return count;
}

bool TestServerProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos) return true;
        return false;
    });
}
