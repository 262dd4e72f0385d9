#include "foundation/EventLane.h"

#include <vector>

#include "foundation/PostPatience.h"

std::shared_ptr<EventLane> EventLane::create(const Limits& limits) {
    return std::shared_ptr<EventLane>(new EventLane(limits));
}

EventLane::~EventLane() = default;

EventLane::Posted EventLane::add(std::unique_ptr<wxThreadEvent> event, const Latest* latest) {
    std::unique_lock<std::mutex> lock(mutex_);
    PostPatience patience(limits_.patience);
    for (;;) {
        if (stopped_) return Posted::Refused;
        const Waiting* waiting = latest ? replaceable(*latest) : nullptr;
        if (waiting && replacedSinceTurn_ < limits_.perTurn) {
            entries_[size_t(waiting->seq - frontSeq_)].event = std::move(event);
            ++replacedSinceTurn_;
            return Posted::Replaced;
        }
        if (!waiting && entries_.size() < limits_.waiting) break;
        // Refused only here, after a look at the lane that followed the whole patience.
        if (!patience.left()) return Posted::Refused;
        // No room, or as many records replaced since the last turn as a turn delivers: the next turn makes
        // room (or takes the waiting record).
        const auto due = patience.nextSlice();
        const auto began = std::chrono::steady_clock::now();
        room_.wait_for(lock, due);
        patience.waited(due, std::chrono::steady_clock::now() - began);
    }
    const uint64_t seq = frontSeq_ + entries_.size();
    if (latest)
        latest_[latest->slot] = Waiting{seq, latest->kind};
    else
        barrier_ = seq + 1;
    entries_.push_back(Entry{std::move(event), latest != nullptr, latest ? latest->slot : 0});
    queueTurn();
    return Posted::Queued;
}

const EventLane::Waiting* EventLane::replaceable(const Latest& latest) const {
    const auto found = latest_.find(latest.slot);
    if (found == latest_.end() || found->second.kind != latest.kind || found->second.seq < barrier_) return nullptr;
    return &found->second;
}

void EventLane::queueTurn() {
    if (turnQueued_ || entries_.empty()) return;
    wxEvtHandler* target = Bus::target();
    if (!target) return;  // no application: nothing delivers events
    turnQueued_ = true;
    std::weak_ptr<EventLane> lane = weak_from_this();
    target->CallAfter([lane] {
        if (std::shared_ptr<EventLane> alive = lane.lock()) alive->turn();
    });
}

std::unique_ptr<wxThreadEvent> EventLane::takeFront() {
    if (entries_.empty()) return nullptr;
    Entry front = std::move(entries_.front());
    entries_.pop_front();
    if (front.latest) {
        const auto found = latest_.find(front.slot);
        if (found != latest_.end() && found->second.seq == frontSeq_) latest_.erase(found);
    }
    ++frontSeq_;
    return std::move(front.event);
}

void EventLane::turn() {
    const auto start = std::chrono::steady_clock::now();
    for (size_t delivered = 0; delivered < limits_.perTurn; ++delivered) {
        std::unique_ptr<wxThreadEvent> event;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (delivered == 0) {
                // The turn begins: records may take waiting ones' places again (the front one is taken first).
                turnQueued_ = false;
                replacedSinceTurn_ = 0;
            }
            event = takeFront();
            // The next turn is queued before the delivery: a receiver that runs a nested event loop (a
            // modal box) still lets the lane's later events come, in order, taken one at a time.
            queueTurn();
        }
        room_.notify_all();  // room for a post, or the replacements of a new turn
        if (!event) return;
        Bus::deliverNow(*event);
        if (std::chrono::steady_clock::now() - start >= limits_.turnTime) return;
    }
}

void EventLane::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
}

void EventLane::close() {
    std::vector<std::unique_ptr<wxThreadEvent>> rest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        while (std::unique_ptr<wxThreadEvent> event = takeFront()) rest.push_back(std::move(event));
    }
    room_.notify_all();
    for (std::unique_ptr<wxThreadEvent>& event : rest) Bus::queue(event.release());
}

size_t EventLane::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}
