// DriverSinkSlot: the one place that tells the server connections which driver sink is current. The driver
// bridge exists only from the first use of a device on, so the program's top level fills the slot when the
// bridge has started and empties it before the bridge is deleted; connections take the sink for each
// message through a Use, which counts them in, so the top level can wait until no connection is inside
// a sink it is about to delete (waitUntilUnused).
//
// Ownership: owned by whoever builds the connections; the sink in it is not owned.
// Threading: set() and waitUntilUnused() on the main thread, use() from any thread.
#pragma once

#include <atomic>

#include "foundation/EntryGate.h"
#include "link/DriverSink.h"

class DriverSinkSlot {
public:
    // The sink as it was when taken, counted in for as long as the Use lives; null when no bridge runs.
    class Use {
    public:
        explicit Use(DriverSinkSlot& slot) : slot_(slot), sink_(slot.enter()) {}
        ~Use() { slot_.leave(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        DriverSink* get() const { return sink_; }
        DriverSink* operator->() const { return sink_; }
        explicit operator bool() const { return sink_ != nullptr; }

    private:
        DriverSinkSlot& slot_;
        DriverSink* const sink_;
    };

    explicit DriverSinkSlot(DriverSink* sink = nullptr) : sink_(sink) {}
    DriverSinkSlot(const DriverSinkSlot&) = delete;
    DriverSinkSlot& operator=(const DriverSinkSlot&) = delete;

    void set(DriverSink* sink) { sink_.store(sink); }
    // Counts the caller in while the returned Use lives.
    Use use() { return Use(*this); }
    // The current sink, not counted in: only to look at which sink is named (not to call it).
    DriverSink* get() const { return sink_.load(); }
    // Waits until no Use taken before this call is alive. Call after set() named another sink (or none)
    // and after the old sink stopped making its users wait, before the old sink is deleted.
    void waitUntilUnused() { gate_.waitUntilNoneInside(); }

private:
    // A user that saw the old sink is counted in before waitUntilUnused looks (the gate is never closed).
    DriverSink* enter() {
        gate_.enter();
        return sink_.load();
    }
    void leave() { gate_.leave(); }

    std::atomic<DriverSink*> sink_;
    EntryGate gate_;
};
