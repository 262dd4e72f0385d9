/*
 * Posts a lookup refresh each period from its own thread, sleeping on a condition variable that
 * stop() wakes.
 */
#include "core/LookupAutoRefresh.h"

#include "foundation/EventBus.h"
#include "foundation/ThreadName.h"

LookupAutoRefresh::LookupAutoRefresh(long periodSeconds, long fallbackSeconds)
    : period_(periodSeconds > 0 ? periodSeconds : fallbackSeconds) {
    thread_ = ThreadName::start(ThreadRole::AutoRefresh, &LookupAutoRefresh::run, this);
}

LookupAutoRefresh::~LookupAutoRefresh() { stop(); }

void LookupAutoRefresh::run() {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    while (!stop_.load()) {
        // True only once stop_ is set, so stopping skips the post.
        if (wake_.wait_for(lock, period_, [this] { return stop_.load(); })) break;
        Bus::postSignal<EVT_REFRESH_ALL_LOOKUP_SERVICES>();
    }
}

void LookupAutoRefresh::stop() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        // Set under the mutex, so the thread cannot miss it between its check and its sleep.
        stop_.exchange(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}
