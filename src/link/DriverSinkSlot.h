// DriverSinkSlot: the one place that tells the server connections which driver sink is current. The driver
// bridge exists only from the first use of a device on, so the program's top level fills the slot when the
// bridge has started and empties it before the bridge is deleted; connections read it at each message.
//
// Ownership: owned by whoever builds the connections; the sink in it is not owned.
// Threading: set() on the main thread, get() from any thread.
#pragma once

#include <atomic>

#include "link/DriverSink.h"

class DriverSinkSlot {
public:
    explicit DriverSinkSlot(DriverSink* sink = nullptr) : sink_(sink) {}
    DriverSinkSlot(const DriverSinkSlot&) = delete;
    DriverSinkSlot& operator=(const DriverSinkSlot&) = delete;

    void set(DriverSink* sink) { sink_.store(sink); }
    // The current sink, or null when no bridge runs.
    DriverSink* get() const { return sink_.load(); }

private:
    std::atomic<DriverSink*> sink_;
};
