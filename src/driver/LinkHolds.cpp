#include "driver/LinkHolds.h"

#include "foundation/ThreadName.h"

namespace {
constexpr size_t kSenderBatchBytes = 256 * 1024;  // what a sender takes from its hold at a time
constexpr size_t kSendersSweptAt = 64;            // kept senders beyond this: the gone ones are dropped
}

LinkHolds::Hold* LinkHolds::find(uint16_t connectionId) {
    if (holdCount_.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = holds_.find(connectionId);
    return it == holds_.end() ? nullptr : it->second.get();
}

const std::shared_ptr<LinkSender>* LinkHolds::senderOf(uint16_t connectionId) {
    if (!serverLink_) return nullptr;
    auto it = senders_.find(connectionId);
    if (it != senders_.end() && !it->second->gone()) return &it->second;
    if (it != senders_.end()) senders_.erase(it);
    std::shared_ptr<LinkSender> sender = serverLink_->senderFor(connectionId);
    if (!sender) return nullptr;
    if (senders_.size() >= kSendersSweptAt)
        for (auto kept = senders_.begin(); kept != senders_.end();)
            kept = kept->second->gone() ? senders_.erase(kept) : std::next(kept);
    return &senders_.emplace(connectionId, std::move(sender)).first->second;
}

bool LinkHolds::serverVersion(uint16_t connectionId, uint32_t* version) {
    const std::shared_ptr<LinkSender>* sender = senderOf(connectionId);
    return sender && (*sender)->serverVersion(version);
}

bool LinkHolds::send(uint16_t connectionId, MessagePtr&& message) {
    return pass(connectionId, std::move(message), true) != Offer::NoConnection;
}

LinkHolds::Offer LinkHolds::offer(uint16_t connectionId, MessagePtr&& message) {
    return pass(connectionId, std::move(message), false);
}

LinkHolds::Offer LinkHolds::pass(uint16_t connectionId, MessagePtr&& message, bool wait) {
    const std::shared_ptr<LinkSender>* sender = senderOf(connectionId);
    if (!sender) return Offer::NoConnection;
    Hold* hold = find(connectionId);
    if (hold && !hold->queue.idle())
        return wait ? (holdMessage(hold, std::move(message)), Offer::Taken) : offerToHold(hold, std::move(message));
    switch ((*sender)->trySend(std::move(message), std::chrono::milliseconds(0))) {
        case LinkSender::Result::Taken:
            return Offer::Taken;
        case LinkSender::Result::Gone:
            return Offer::NoConnection;
        case LinkSender::Result::NoRoom:
            break;
    }
    if (!hold) hold = holdFor(connectionId, *sender);
    if (!hold) {  // stopped: the bridge is going away
        message.reset();
        return Offer::Taken;
    }
    return wait ? (holdMessage(hold, std::move(message)), Offer::Taken) : offerToHold(hold, std::move(message));
}

LinkHolds::Offer LinkHolds::offerToHold(Hold* hold, MessagePtr&& message) {
    // Asked before trying: a sender that makes room after a full try then sees the wish and tells of it.
    hold->roomWanted = true;
    MessagePtr unused;
    const size_t bytes = size_t(Message::totalSize(message));
    switch (hold->queue.tryHandIn(std::move(message), bytes, false, &unused, std::chrono::milliseconds(0))) {
        case HandOffQueue<MessagePtr>::TryResult::Full:
            return Offer::Full;
        case HandOffQueue<MessagePtr>::TryResult::Closed:
            message.reset();  // the connection has closed meanwhile
            break;
        default:
            break;
    }
    hold->roomWanted = false;  // a notice that comes all the same only makes the caller read again
    return Offer::Taken;
}

void LinkHolds::noticeRoom(Hold* hold) {
    if (hold->roomWanted.exchange(false) && roomNotice_) roomNotice_();
}

LinkHolds::Hold* LinkHolds::holdFor(uint16_t connectionId, const std::shared_ptr<LinkSender>& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return nullptr;
    reapLocked();
    std::unique_ptr<Hold>& slot = holds_[connectionId];
    if (!slot) {
        slot.reset(new Hold(connectionId, link));
        Hold* hold = slot.get();
        hold->sender = ThreadName::start(ThreadRole::HoldSender, &LinkHolds::senderRoutine, this, hold);
        holdCount_.store(holds_.size(), std::memory_order_release);
    }
    return slot.get();
}

// Waits for room in the hold when it is full (the receive thread, see the header).
bool LinkHolds::holdMessage(Hold* hold, MessagePtr message) {
    MessagePtr unused;
    const size_t bytes = size_t(Message::totalSize(message));
    // Closed: the connection has closed meanwhile, and `message` is freed here.
    hold->queue.handIn(std::move(message), bytes, HandOffQueue<MessagePtr>::Kind::Data, false, &unused);
    return true;
}

void LinkHolds::senderRoutine(Hold* hold) {
    std::vector<MessagePtr> batch;
    while (hold->queue.takeTurn(&batch, kSenderBatchBytes)) {
        noticeRoom(hold);  // the batch taken out made room
        for (MessagePtr& message : batch) deliver(hold, std::move(message));
        batch.clear();
        hold->queue.endTurn();
    }
    hold->queue.takeAll();  // what is still held is freed
    hold->ended = true;
}

// Whatever is not taken (the connection is gone, or the hold closes) is freed here.
void LinkHolds::deliver(Hold* hold, MessagePtr message) {
    for (;;) {
        if (hold->closing.load()) return;
        switch (hold->link->trySend(std::move(message), roomWaitSlice)) {
            case LinkSender::Result::Taken:
            case LinkSender::Result::Gone:
                return;
            case LinkSender::Result::NoRoom:
                continue;
        }
    }
}

void LinkHolds::close(Hold* hold) {
    hold->closing = true;
    hold->queue.close();
    noticeRoom(hold);  // an offer waiting for room finds the connection gone now
}

void LinkHolds::release(uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = holds_.find(connectionId);
    if (it == holds_.end()) return;
    close(it->second.get());
    released_.push_back(std::move(it->second));
    holds_.erase(it);
    holdCount_.store(holds_.size(), std::memory_order_release);
}

void LinkHolds::reapLocked() {
    for (auto it = released_.begin(); it != released_.end();) {
        if (!(*it)->ended.load()) {
            ++it;
            continue;
        }
        (*it)->sender.join();  // it has ended: no wait
        it = released_.erase(it);
    }
}

void LinkHolds::stop() {
    std::vector<std::unique_ptr<Hold>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        for (auto& entry : holds_) all.push_back(std::move(entry.second));
        holds_.clear();
        holdCount_.store(0, std::memory_order_release);
        for (auto& hold : released_) all.push_back(std::move(hold));
        released_.clear();
    }
    for (auto& hold : all) close(hold.get());
    for (auto& hold : all)
        if (hold->sender.joinable()) hold->sender.join();
}

size_t LinkHolds::heldBytes(uint16_t connectionId) {
    Hold* hold = find(connectionId);
    return hold ? hold->queue.queuedBytes() : 0;
}

size_t LinkHolds::sendsWaiting(uint16_t connectionId) {
    Hold* hold = find(connectionId);
    return hold ? hold->queue.waitingForRoom() : 0;
}
