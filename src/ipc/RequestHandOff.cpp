/*
 * Each handOver creates a shared SyncClass, records it in pending_ under pendingLock_ and posts
 * answerQueued to the main thread, then waits on its reply. On the main thread, takeTurn decides
 * whether the request runs, is put back, or is skipped. When the wait ends, removePending drops
 * the entry. trustedWaiting_ counts trusted entries not yet taken, and a nonzero count makes other
 * users' requests yield.
 */
#include "ipc/RequestHandOff.h"

#include <algorithm>
#include <optional>

RequestHandOff::RequestHandOff(Answerer answer, Release release)
    : answer_(std::move(answer)), release_(std::move(release)) {}

RequestHandOff::~RequestHandOff() { stop(); }

RequestHandOff::Result RequestHandOff::handOver(const wxString& request, const RequestOrigin& origin,
                                                std::chrono::milliseconds wait, SyncClass::Answer* answer) {
    // Shared because the posted call and the waiting thread both hold it, and either may outlive
    // the other.
    auto sync = std::make_shared<SyncClass>();
    if (!queue(sync, request, origin)) return Result::Stopped;
    std::optional<SyncClass::Answer> reply = sync->reply.waitFor(wait);
    // The entry is removed however the wait ended, so a call still queued for it later finds no
    // entry and skips.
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
    pending_.push_back(Pending{sync, origin.trusted(), false});
    if (origin.trusted()) ++trustedWaiting_;
    mainThread_.post([this, sync, request, origin] { answerQueued(sync, request, origin); });
    return true;
}

void RequestHandOff::stop() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    stopped_ = true;
    // Cancelling ends each waiter's waitFor without a value, and handOver then reports Stopped.
    for (auto& entry : pending_) entry.sync->reply.cancel();
}

size_t RequestHandOff::pendingRequests() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    return pending_.size();
}

RequestHandOff::Turn RequestHandOff::takeTurn(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    auto entry = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.sync == sync; });
    if (stopped_ || entry == pending_.end() || sync->reply.isDone()) return Turn::Skip;  // nobody waits for it
    // With trustedWaiting_ at 1, another user's request is put back, while with 0 it runs.
    if (!entry->trusted) return trustedWaiting_ > 0 ? Turn::PutBack : Turn::Run;
    // Marked as taken so that removePending does not decrement the count a second time.
    entry->taken = true;
    --trustedWaiting_;
    return Turn::Run;
}

void RequestHandOff::removePending(const std::shared_ptr<SyncClass>& sync) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    auto entry = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.sync == sync; });
    if (entry == pending_.end()) return;
    if (entry->trusted && !entry->taken) --trustedWaiting_;
    pending_.erase(entry);
}

void RequestHandOff::answerQueued(const std::shared_ptr<SyncClass>& sync, const wxString& request,
                                  const RequestOrigin& origin) {
    switch (takeTurn(sync)) {
        case Turn::Skip:
            return;
        case Turn::PutBack:  // behind the owner's request, whose call is queued before this one's new place
            mainThread_.post([this, sync, request, origin] { answerQueued(sync, request, origin); });
            return;
        case Turn::Run:
            break;
    }
    SyncClass::Answer answer = answer_(request, origin);
    std::shared_ptr<ListenFor> outcome = answer.listenFor;
    // When the reply no longer takes the answer because the waiter gave up, the outcome goes to
    // release_ instead of being lost.
    if (!sync->reply.answer(std::move(answer)) && outcome) release_(outcome);
}
