/*
 * Runs a test peer as a child process and turns its standard output into a list of lines that
 * tests search and wait on. startProgram starts the child with piped streams. A reader thread
 * splits the output at newlines and appends each line under mutex_, notifying arrived_, and every
 * query and wait reads that same list under the mutex. command writes to the child's input. The
 * destructor sends the quit command when one is set, then stop kills the child and joins the
 * reader.
 */
#include "support/PeerProcess.h"

#include <signal.h>
#include <unistd.h>

namespace testsupport {

bool PeerProcess::startProgram(const std::vector<std::string>& argv, const std::string& readyText,
                               std::chrono::milliseconds timeout) {
    if (argv.empty()) return false;
    ::signal(SIGPIPE, SIG_IGN);  // the peer may be gone when a command is written
    child_.pipeStandardStreams();
    if (!child_.start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()))) return false;
    // The reader starts before the wait for readyText, because waitForLine only sees lines the
    // reader has appended.
    reader_ = std::thread(&PeerProcess::readLines, this, child_.outputPipe());
    return readyText.empty() || waitForLine(readyText, timeout);
}

PeerProcess::~PeerProcess() {
    if (!quitCommand_.empty() && child_.running()) {
        command(quitCommand_);
        // Closing the input after the quit line also gives the peer end of input. The peer then
        // has 3 seconds before stop kills it.
        child_.closeInput();
        child_.wait(std::chrono::seconds(3));
    }
    stop();
}

void PeerProcess::stop() {
    child_.kill();
    // Kill comes before join: joining first could block for as long as the peer keeps its output
    // open.
    if (reader_.joinable()) reader_.join();  // the pipe ends with the peer
}

void PeerProcess::signal(int sig) { child_.signal(sig); }

void PeerProcess::command(const std::string& line) {
    const std::string text = line + "\n";
    const int fd = child_.inputPipe();
    // With no input pipe (a negative descriptor) nothing is written.
    if (fd >= 0) (void)!write(fd, text.data(), text.size());
}

void PeerProcess::readLines(int fd) {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        // A read can end mid-line, so the partial text waits in `pending` until its newline
        // arrives.
        pending.append(buffer, size_t(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(pending.substr(0, newline));
            // taken_ grows in step with lines_, so index i records whether waitOutput already
            // returned line i.
            taken_.push_back(false);
            pending.erase(0, newline + 1);
            arrived_.notify_all();
        }
    }
}

std::vector<std::string> PeerProcess::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int PeerProcess::indexOf(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) return int(i);
    return -1;
}

int PeerProcess::countLines(const std::string& text, Match match) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const std::string& line : lines_) {
        switch (match) {
            case Match::contains: count += line.find(text) != std::string::npos; break;
            // rfind from position 0 only matches at the start. For "READY", the line "READY 3"
            // counts under startsWith but "NOT READY" does not.
            case Match::startsWith: count += line.rfind(text, 0) == 0; break;
            case Match::whole: count += line == text; break;
        }
    }
    return count;
}

bool PeerProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for checks the predicate before sleeping, so a line that arrived before the call
    // returns true at once. `from` skips earlier lines.
    return arrived_.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos) return true;
        return false;
    });
}

std::string PeerProcess::waitOutput(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    arrived_.wait_for(lock, timeout, [&] {
        for (size_t i = 0; i < lines_.size(); ++i) {
            // Marking the line taken means two calls with the same prefix return two different
            // lines, in the order they arrived.
            if (taken_[i] || lines_[i].rfind(prefix, 0) != 0) continue;
            taken_[i] = true;
            found = lines_[i];
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace testsupport
