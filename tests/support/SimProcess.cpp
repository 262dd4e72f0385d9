/*
 * Starts the simulator and reads what it wrote. The command line is fixed once in the constructor
 * so restart() can reuse it. The record file is reread from disk on every query, so counts reflect
 * the file at that moment.
 */
#include "support/SimProcess.h"

#include <sstream>
#include <thread>

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) {
    socketPath_ = dir_.file("qvhcd.sock");
    recordPath_ = dir_.file("record.txt");
    argv_ = {QV_BUILD_DIR "/tools/qvhcd-sim", "--socket", socketPath_, "--record", recordPath_};
    argv_.insert(argv_.end(), extraArgs.begin(), extraArgs.end());
    restart();
}

bool SimProcess::restart() {
    // The old process is stopped before its replacement starts with the same arguments.
    if (process_) process_->stop();
    process_ = std::make_unique<testsupport::PeerProcess>();
    process_->quitWith("quit");
    ready_ = process_->startProgram(argv_) && !waitOutput("READY").empty();
    return ready_;
}

std::vector<std::string> SimProcess::records() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile(recordPath_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int SimProcess::countRecords(const std::string& text) const {
    int n = 0;
    for (const std::string& line : records()) n += line.find(text) != std::string::npos;
    return n;
}

bool SimProcess::waitRecords(const std::string& text, int n, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms; a line holding `text` twice still counts once.
    while (countRecords(text) < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
