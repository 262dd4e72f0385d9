// ReplySlot: one answer handed from the main thread to a worker thread that waits for it (the certificate
// password, carried by its bus event, and a command request, carried by the call queued for the main thread).
//
// Ownership: shared. The waiter and what carries the request each hold a std::shared_ptr, so a waiter that
// gives up (time-out) never leaves the answering side writing into freed memory.
// Threading: wait*() on a worker thread (never the main thread); answer()/cancel() from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

template <class T>
class ReplySlot {
public:
    // Stores the answer and wakes the waiter. Later answers or cancels are ignored; returns false then.
    bool answer(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_) return false;
        value_ = std::move(value);
        done_ = true;
        cond_.notify_all();
        return true;
    }

    // Ends the wait without an answer. Returns false when the slot was already answered or cancelled.
    bool cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_) return false;
        done_ = true;
        cond_.notify_all();
        return true;
    }

    // Waits until answered or cancelled, at most `timeout`. Returns the answer (moved to the one waiter),
    // or nullopt when the slot was cancelled or the time ran out (the slot is then closed: a late answer
    // is dropped).
    std::optional<T> waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, timeout, [this] { return done_; });
        done_ = true;
        return takeValue();
    }

    // Waits with no time limit. Returns the answer (moved to the one waiter), or nullopt when cancelled.
    std::optional<T> wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [this] { return done_; });
        return takeValue();
    }

    bool isDone() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

private:
    // With the lock held: the answer, moved out (it is handed over once; a later wait gets nullopt).
    std::optional<T> takeValue() {
        std::optional<T> value = std::move(value_);
        value_.reset();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool done_ = false;
    std::optional<T> value_;
};
