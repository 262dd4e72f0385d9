// PostBudget: bounds the events one link thread has waiting for the main thread. Each event posted through it
// counts until the main thread has handled and freed it. When `limit` events wait, a post waits (on the
// link's thread, so the peer is slowed down by its own socket) until the main thread has made room; when no
// room comes within `patience`, or the owner is stopping, the post is refused and the owner drops the link.
// So a flooding peer costs its own link, never the main thread's memory or its time for other requests.
//
// Ownership: events in flight share the count, so it outlives the budget when they do.
// Threading: post() from the owner's threads; the count drops on the main thread as events are freed;
// stop() from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

#include "foundation/EventBus.h"

class PostBudget {
public:
    explicit PostBudget(size_t limit, std::chrono::milliseconds patience = std::chrono::seconds(2))
        : waiting_(std::make_shared<std::atomic<size_t>>(0)), limit_(limit), patience_(patience) {}

    // Posts a record like Bus::post. False (nothing posted) when no room came in time or stop() was called.
    template <int Id>
    bool post(const Bus::PayloadOf<Id>& payload) {
        if (!awaitRoom()) return false;
        auto* event = new CountedEvent(waiting_, Id);
        event->SetPayload(payload);
        Bus::queue(event);
        return true;
    }
    // Posts a text like Bus::postText, with the same limit.
    template <int Id>
    bool postText(const wxString& text) {
        if (!awaitRoom()) return false;
        auto* event = new CountedEvent(waiting_, Id);
        event->SetString(text);
        Bus::queue(event);
        return true;
    }
    // Refuses every later post at once (the owner is closing).
    void stop() { stopped_ = true; }
    // Events posted through this budget that the main thread has not freed yet.
    size_t waiting() const { return waiting_->load(); }
    size_t limit() const { return limit_; }

private:
    // An event that counts itself while it exists (the bus frees it after its handlers ran).
    class CountedEvent : public wxThreadEvent {
    public:
        CountedEvent(std::shared_ptr<std::atomic<size_t>> count, int id)
            : wxThreadEvent(wxEVT_THREAD, id), count_(std::move(count)) {
            ++*count_;
        }
        CountedEvent(const CountedEvent& other) : wxThreadEvent(other), count_(other.count_) { ++*count_; }
        ~CountedEvent() override { --*count_; }
        wxEvent* Clone() const override { return new CountedEvent(*this); }

    private:
        std::shared_ptr<std::atomic<size_t>> count_;
    };

    bool awaitRoom() {
        const auto deadline = std::chrono::steady_clock::now() + patience_;
        while (waiting_->load() >= limit_) {
            if (stopped_ || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !stopped_;
    }

    std::shared_ptr<std::atomic<size_t>> waiting_;
    const size_t limit_;
    const std::chrono::milliseconds patience_;
    std::atomic<bool> stopped_{false};
};
