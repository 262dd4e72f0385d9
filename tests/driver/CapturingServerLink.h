// CapturingServerLink: a DriverServerLink for tests. Connections are declared with a server version;
// messages offered to a declared connection are kept (owned here) for assertions, others are refused.
// Threading: every operation locks; the bridge's receive thread offers, the test reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <array>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/DriverServerLink.h"

struct CapturedMessage {
    uint16_t connectionId;
    MessagePtr message;
};

class CapturingServerLink : public DriverServerLink {
public:
    void addConnection(uint16_t connectionId, uint8_t major, uint8_t minor, uint8_t revision) {
        std::lock_guard<std::mutex> lock(mutex_);
        versions_[connectionId] = {major, minor, revision};
    }

    bool findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!versions_.count(connectionId)) return false;
        captured_.push_back({connectionId, MessagePtr(message)});
        changed_.notify_all();
        return true;
    }

    bool findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor, uint8_t* revision) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = versions_.find(connectionId);
        if (it == versions_.end()) return false;
        *major = it->second[0];
        *minor = it->second[1];
        *revision = it->second[2];
        return true;
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captured_.size();
    }

    bool waitCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return captured_.size() >= n; });
    }

    // Type, address and connection of captured message `i` (call after waitCount).
    MSG_HEADER* at(size_t i, uint16_t* connectionId = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connectionId) *connectionId = captured_.at(i).connectionId;
        return captured_.at(i).message.get();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint16_t, std::array<uint8_t, 3>> versions_;
    std::vector<CapturedMessage> captured_;
};
