// Test doubles for the protocol handler: a recording peer (the connection side), a recording driver
// bridge and a recorder of bus events. Header-only; used by the Protocol*Test files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "driver/ClientDriver.h"
#include "foundation/EventBus.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "link/Message.h"
#include "link/ProtocolPeer.h"
#include "support/WxTestApp.h"

// A message's bytes, kept after the message itself was handed on.
struct SentMessage {
    uint8_t type = 0;
    uint32_t address = 0;
    std::vector<unsigned char> data;
    uint16_t connectionId = 0;
    bool busEventsPending = false;  // RecordingDriver: bus events were waiting when tx ran
    std::thread::id thread;         // RecordingDriver: the thread that handed it over
};

inline SentMessage snapshot(const MSG_HEADER* message) {
    SentMessage copy;
    copy.type = message->type;
    copy.address = message->address;
    copy.data.assign(Message::data(message), Message::data(message) + message->dataLen);
    return copy;
}

class FakePeer : public ProtocolPeer {
public:
    explicit FakePeer(uint16_t id = 7) {
        identity_.connectionId = id;
        identity_.serverSerial = "SER-7";
        identity_.serverName = "Hub Seven";
        identity_.serverInterfaceName = "eth0";
        for (int i = 0; i < 16; ++i) identity_.uuid[i] = uint8_t(0xC0 + i);
        identity_.host = "127.0.0.1";
        identity_.port = 7575;
        identity_.serverMajor = 6;
        identity_.serverMinor = 2;
        identity_.serverRevision = 1;
    }

    void send(MessagePtr message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(snapshot(message.get()));
    }
    uint16_t connectionId() const override { return identity_.connectionId; }
    PeerIdentity identity() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return identity_;
    }
    bool isSameServerSerial(const wxString& serial) const override { return serial == identity().serverSerial; }
    bool isSameHostnamePort(const wxString& name, int port) const override {
        const PeerIdentity id = identity();
        return name.CmpNoCase(id.host) == 0 && port == id.port;
    }
    void takeServerConfig(const ServerConfigChangedEvent& change) override {
        std::lock_guard<std::mutex> lock(mutex_);
        configs_.push_back(change);
    }
    void requestClose() override { ++closeRequests_; }
    void takeKeepAlive(MessagePtr message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        keepAlives_.push_back(message->type);
    }
    void handlerHasRoom() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++roomNotices_;
        roomCame_.notify_all();
    }
    int roomNotices() const { return roomNotices_.load(); }
    // Waits up to `timeout` for more than `seen` room notices, as the data-path loop waits to read a link
    // again; true when one came.
    bool waitForRoom(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return roomCame_.wait_for(lock, timeout, [&] { return roomNotices_.load() > seen; });
    }
    std::vector<uint8_t> keepAlives() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return keepAlives_;
    }

    // The configuration records the handler handed to its connection, in order.
    std::vector<ServerConfigChangedEvent> configs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return configs_;
    }
    int closeRequests() const { return closeRequests_.load(); }

    void setIdentity(const PeerIdentity& identity) {
        std::lock_guard<std::mutex> lock(mutex_);
        identity_ = identity;
    }
    std::vector<SentMessage> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // Sent messages other than the MSG_USB_ENUM of the handler's start.
    std::vector<SentMessage> requests() const {
        std::vector<SentMessage> out;
        for (const SentMessage& m : sent())
            if (m.type != MSG_USB_ENUM) out.push_back(m);
        return out;
    }

private:
    mutable std::mutex mutex_;
    PeerIdentity identity_;
    std::vector<SentMessage> sent_;
    std::vector<ServerConfigChangedEvent> configs_;
    std::vector<uint8_t> keepAlives_;
    std::atomic<int> closeRequests_{0};
    std::atomic<int> roomNotices_{0};
    std::condition_variable roomCame_;
};

class RecordingDriver : public ClientDriver {
public:
    void tx(MessagePtr message, uint16_t connectionId) override {
        SentMessage copy = snapshot(message.get());
        copy.connectionId = connectionId;
        copy.busEventsPending = wxAppConsole::GetInstance()->HasPendingEvents();
        copy.thread = std::this_thread::get_id();
        message.reset();
        if (onTx) onTx(copy);
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(copy);
    }
    // Runs in tx() for each message (a test that holds the handler's thread there, say). Set before use.
    std::function<void(const SentMessage&)> onTx;
    void handleBeforeStopUsingDevice(uint32_t address, uint16_t connectionId) override {
        std::lock_guard<std::mutex> lock(mutex_);
        beforeStop_.push_back(address);
    }
    std::vector<SentMessage> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void forgetReceived() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    std::vector<uint32_t> beforeStop() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return beforeStop_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SentMessage> received_;
    std::vector<uint32_t> beforeStop_;
};

// Records every event of the ids it listens to (and passes each on). Main thread.
class ProtocolBusRecorder {
public:
    template <int... Ids>
    void listen() {
        testsupport::ensureApp();
        (Bus::bind<Ids>(this, &ProtocolBusRecorder::onEvent), ...);
        (unbinders_.push_back([this] { Bus::unbind<Ids>(this, &ProtocolBusRecorder::onEvent); }), ...);
    }
    ~ProtocolBusRecorder() {
        for (auto& unbind : unbinders_) unbind();
    }
    // Events of `id` delivered so far, oldest first.
    std::vector<const wxThreadEvent*> of(int id) const {
        std::vector<const wxThreadEvent*> out;
        for (const auto& event : events_)
            if (event->GetId() == id) out.push_back(event.get());
        return out;
    }
    size_t count(int id) const { return of(id).size(); }
    size_t total() const { return events_.size(); }
    void clear() { events_.clear(); }

private:
    void onEvent(wxThreadEvent& event) {
        event.Skip();
        events_.emplace_back(static_cast<wxThreadEvent*>(event.Clone()));
    }
    std::vector<std::unique_ptr<wxThreadEvent>> events_;
    std::vector<std::function<void()>> unbinders_;
};
