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

bool LinkHolds::send(uint16_t connectionId, MSG_HEADER* message) {
    return pass(connectionId, message, true) != Offer::NoConnection;
}

LinkHolds::Offer LinkHolds::offer(uint16_t connectionId, MSG_HEADER* message) {
    return pass(connectionId, message, false);
}

LinkHolds::Offer LinkHolds::pass(uint16_t connectionId, MSG_HEADER* message, bool wait) {
    const std::shared_ptr<LinkSender>* sender = senderOf(connectionId);
    if (!sender) return Offer::NoConnection;
    Hold* hold = find(connectionId);
    if (hold && !hold->queue.idle()) return wait ? (holdMessage(hold, message), Offer::Taken) : offerToHold(hold, message);
    switch ((*sender)->trySend(message, std::chrono::milliseconds(0))) {
        case LinkSender::Result::Taken:
            return Offer::Taken;
        case LinkSender::Result::Gone:
            return Offer::NoConnection;
        case LinkSender::Result::NoRoom:
            break;
    }
    if (!hold) hold = holdFor(connectionId, *sender);
    if (!hold) {  // stopped: the bridge is going away
        Message::release(message);
        return Offer::Taken;
    }
    return wait ? (holdMessage(hold, message), Offer::Taken) : offerToHold(hold, message);
}

LinkHolds::Offer LinkHolds::offerToHold(Hold* hold, MSG_HEADER* message) {
    // Asked before trying: a sender that makes room after a full try then sees the wish and tells of it.
    hold->roomWanted = true;
    MSG_HEADER* unused = nullptr;
    switch (hold->queue.tryHandIn(message, size_t(Message::totalSize(message)), false, &unused,
                                  std::chrono::milliseconds(0))) {
        case HandOffQueue<MSG_HEADER*>::TryResult::Full:
            return Offer::Full;
        case HandOffQueue<MSG_HEADER*>::TryResult::Closed:
            Message::release(message);  // the connection has closed meanwhile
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
bool LinkHolds::holdMessage(Hold* hold, MSG_HEADER* message) {
    MSG_HEADER* unused = nullptr;
    const size_t bytes = size_t(Message::totalSize(message));
    if (hold->queue.handIn(message, bytes, HandOffQueue<MSG_HEADER*>::Kind::Data, false, &unused) ==
        HandOffQueue<MSG_HEADER*>::Result::Closed)
        Message::release(message);  // the connection has closed meanwhile
    return true;
}

void LinkHolds::senderRoutine(Hold* hold) {
    std::vector<MSG_HEADER*> batch;
    while (hold->queue.takeTurn(&batch, kSenderBatchBytes)) {
        noticeRoom(hold);  // the batch taken out made room
        for (MSG_HEADER* message : batch) deliver(hold, message);
        batch.clear();
        hold->queue.endTurn();
    }
    for (MSG_HEADER* message : hold->queue.takeAll()) Message::release(message);
    hold->ended = true;
}

void LinkHolds::deliver(Hold* hold, MSG_HEADER* message) {
    for (;;) {
        if (hold->closing.load()) break;
        switch (hold->link->trySend(message, roomWaitSlice)) {
            case LinkSender::Result::Taken:
                return;
            case LinkSender::Result::Gone:
                Message::release(message);
                return;
            case LinkSender::Result::NoRoom:
                continue;
        }
    }
    Message::release(message);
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
