// CapturingServerLink: a DriverServerLink for tests. Connections are declared with a server version; the
// sender handed out for a declared connection keeps (owns) every message offered to it for assertions,
// and there is no sender for any other connection.
// Threading: every operation locks; the bridge's receive side sends, the test reads.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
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
        versions_[connectionId] = LinkSender::versionNumber(major, minor, revision);
    }

    std::shared_ptr<LinkSender> senderFor(uint16_t connectionId) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!versions_.count(connectionId)) return nullptr;
        return std::make_shared<Sender>(this, connectionId);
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
    // Takes every message of its connection; never gone (the test's connections do not close).
    class Sender : public LinkSender {
    public:
        Sender(CapturingServerLink* link, uint16_t connectionId) : link_(link), connectionId_(connectionId) {}
        Result trySend(MessagePtr&& message, std::chrono::milliseconds) override {
            link_->capture(connectionId_, std::move(message));
            return Result::Taken;
        }
        bool send(MessagePtr message) override {
            link_->capture(connectionId_, std::move(message));
            return true;
        }
        bool serverVersion(uint32_t* version) override {
            std::lock_guard<std::mutex> lock(link_->mutex_);
            *version = link_->versions_.at(connectionId_);
            return true;
        }
        bool gone() const override { return false; }

    private:
        CapturingServerLink* const link_;
        const uint16_t connectionId_;
    };

    void capture(uint16_t connectionId, MessagePtr message) {
        std::lock_guard<std::mutex> lock(mutex_);
        captured_.push_back({connectionId, std::move(message)});
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint16_t, uint32_t> versions_;
    std::vector<CapturedMessage> captured_;
};
