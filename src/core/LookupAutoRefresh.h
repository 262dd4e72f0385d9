// LookupAutoRefresh: asks every lookup service to refresh once a period (EVT_REFRESH_ALL_LOOKUP_SERVICES),
// from a thread of its own.
//
// Ownership: owns its thread: the constructor starts it; stop() (or the destructor) ends its wait at once
// and joins it.
// Threading: stop() and the destructor from one thread at a time (the connection manager's main or
// shut-down thread); the posts come from the refresh thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class LookupAutoRefresh {
public:
    // Refreshes every `period` (a period of 0 or less would refresh back to back: it means `fallback`).
    LookupAutoRefresh(long periodSeconds, long fallbackSeconds);
    ~LookupAutoRefresh();
    LookupAutoRefresh(const LookupAutoRefresh&) = delete;
    LookupAutoRefresh& operator=(const LookupAutoRefresh&) = delete;

    // Ends the refreshes; safe to call more than once.
    void stop();

private:
    void run();

    const std::chrono::seconds period_;
    std::atomic<bool> stop_{false};
    std::mutex wakeMutex_;  // the wait between refreshes; stop() cuts it short
    std::condition_variable wake_;
    std::thread thread_;
};
