// PublishedOnce<T>: an object that one thread makes and publishes once, and others read while it stands:
// the holder owns it; readers get a view (the pointer, or null before it is published and after it is
// withdrawn). Withdrawing takes the ownership back out, for the end of the object's life.
//
// Ownership: owns the published object (deleted with the holder unless withdrawn).
// Threading: get() from any thread. publish() once, from one thread; withdraw() from a thread that comes
// after it (the publishing thread joined or left). A reader must know by other means that the object is not
// withdrawn and deleted while it uses what get() gave (as after a close it waits for).
#pragma once

#include <atomic>
#include <memory>

template <class T>
class PublishedOnce {
public:
    PublishedOnce() = default;
    PublishedOnce(const PublishedOnce&) = delete;
    PublishedOnce& operator=(const PublishedOnce&) = delete;

    // Publishes `object`; ignored (and deleted) when one was published before.
    void publish(std::unique_ptr<T> object) {
        if (owned_) return;
        owned_ = std::move(object);
        view_.store(owned_.get(), std::memory_order_release);
    }
    // The published object; null before publish() and after withdraw().
    T* get() const { return view_.load(std::memory_order_acquire); }
    // Readers see null from here on; the object goes to the caller (null when none was published).
    std::unique_ptr<T> withdraw() {
        view_.store(nullptr, std::memory_order_release);
        return std::move(owned_);
    }

private:
    std::unique_ptr<T> owned_;       // the publishing thread, then the withdrawing one
    std::atomic<T*> view_{nullptr};  // what readers see
};
