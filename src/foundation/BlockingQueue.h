// BlockingQueue: a first-in first-out queue of owned items between threads, with an end mark.
//
// Items are std::unique_ptr<T>; a null item is the end mark that tells the taker to stop. take() waits
// for an item, optionally with a time limit. Ownership: an appended item belongs to the queue until taken.
// Threading: every operation from any thread; one mutex guards the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

template <class T>
class BlockingQueue {
public:
    // Appends `item` (null: the end mark) and wakes one taker.
    void append(std::unique_ptr<T> item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        notEmpty_.notify_one();
    }
    void appendEndMark() { append(nullptr); }

    // Waits for the next item; returns it (null for the end mark).
    std::unique_ptr<T> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [this] { return !items_.empty(); });
        return popLocked();
    }

    // Waits at most `limit`; false when nothing came (then `out` is untouched).
    bool takeFor(std::chrono::milliseconds limit, std::unique_ptr<T>* out) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!notEmpty_.wait_for(lock, limit, [this] { return !items_.empty(); })) return false;
        *out = popLocked();
        return true;
    }

    // Drops every item, end marks included.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    std::unique_ptr<T> popLocked() {
        std::unique_ptr<T> item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::deque<std::unique_ptr<T>> items_;
};
