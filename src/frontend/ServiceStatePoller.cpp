#include "frontend/ServiceStatePoller.h"

#include "ipc/PosixIPCClient.h"
#include "foundation/ThreadName.h"

ServiceStatePoller::ServiceStatePoller(Failure onFailure, std::chrono::milliseconds interval)
    : onFailure_(std::move(onFailure)), interval_(interval) {}

ServiceStatePoller::~ServiceStatePoller() { stop(); }

void ServiceStatePoller::start() {
    if (thread_.joinable()) return;
    stopPolling_ = false;
    thread_ = ThreadName::start(ThreadRole::StatePoll, [this] { run(); });
}

void ServiceStatePoller::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopPolling_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool ServiceStatePoller::waitInterval() {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, interval_, [this] { return stopPolling_.load(); });
}

void ServiceStatePoller::run() {
    while (!stopPolling_ && waitInterval() && pollOnce()) {
    }
}

bool ServiceStatePoller::pollOnce() {
    wxString reply, error;
    if (!PosixIPCClient::issueIPCCommand("GET CLIENT STATE", reply, error)) {
        if (!stopPolling_) onFailure_(wxString::Format("Polling service failed (%s)", error));
        return false;
    }
    std::vector<ServiceStateDiff::Change> changes;
    if (!diff_.update(reply, &changes)) {
        onFailure_(wxString::Format("Parsing polling xml failed (%s)", reply));
        return false;
    }
    ServiceStateDiff::post(changes);
    return true;
}
