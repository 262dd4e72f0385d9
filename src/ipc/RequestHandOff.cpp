#include "ipc/RequestHandOff.h"

#include <algorithm>
#include <optional>

RequestHandOff::RequestHandOff(Answerer answer, Release release)
    : answer_(std::move(answer)), release_(std::move(release)) {}

RequestHandOff::~RequestHandOff() { stop(); }

RequestHandOff::Result RequestHandOff::handOver(const wxString& request, const RequestOrigin& origin,
                                                std::chrono::milliseconds wait, SyncClass::Answer* answer) {
    auto sync = std::make_shared<SyncClass>();
    if (!queue(sync, request, origin)) return Result::Stopped;
    std::optional<SyncClass::Answer> reply = sync->reply.waitFor(wait);
    removePending(sync);
    if (!reply) return stopped() ? Result::Stopped : Result::TimedOut;
    *answer = std::move(*reply);
    return Result::Answered;
}

// The request is queued under the lock that stop() takes, so no request is queued after stop() returns.
bool RequestHandOff::queue(const std::shared_ptr<SyncClass>& sync, const wxString& request,
                           const RequestOrigin& origin) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    if (stopped_) return false;
    pending_.push_back(sync);
    mainThread_.post([this, sync, request, origin] { answerQueued(sync, request, origin); });
    return true;
}

void RequestHandOff::stop() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    stopped_ = true;
    for (auto& sync : pending_) sync->reply.cancel();
}

size_t RequestHandOff::pendingRequests() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return pending_.size();
}

bool RequestHandOff::isPending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return std::find(pending_.begin(), pending_.end(), sync) != pending_.end();
}

void RequestHandOff::removePending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), sync), pending_.end());
}

void RequestHandOff::answerQueued(const std::shared_ptr<SyncClass>& sync, const wxString& request,
                                  const RequestOrigin& origin) {
    if (stopped_ || !isPending(sync) || sync->reply.isDone()) return;  // nobody waits for it: run nothing
    SyncClass::Answer answer = answer_(request, origin);
    std::shared_ptr<ListenFor> outcome = answer.listenFor;
    if (!sync->reply.answer(std::move(answer)) && outcome) release_(outcome);
}
