// DriverChannelOpener: the opening of the driver channel: the driver's service opened and its open and login
// methods called, and the opening worker ("driver-open") that runs the bridge's whole binding off the main
// thread, so a driver that does not answer never holds it. A close while the worker runs cancels it: the
// channel's waits are interrupted and the worker is joined at once, and it posts nothing.
//
// Ownership: owned by the driver bridge; the user client is the bridge's and outlives this. Owns the worker,
// which it joins before it goes.
// Threading: open() on the thread that owns the channel (the worker while it opens); startWorker, finishWorker
// and cancel on the main thread; cancelled() from any thread.
#pragma once

#include <atomic>
#include <functional>

#include "driver/DriverThread.h"
#include "platform/DriverUserClient.h"

class DriverChannelOpener {
public:
    explicit DriverChannelOpener(DriverUserClient& userClient) : userClient(userClient) {}

    // Opens the service of `className` and calls the driver's open and login methods. False (logged, unless
    // cancelled meanwhile) with the service closed again.
    bool open(const char* className);
    // Runs `bind` on the worker; when it is done the worker posts EVT_DRIVER_OPEN_DONE with 1 (it returned
    // true) or 0, unless cancel() came first. False when the worker could not start.
    bool startWorker(std::function<bool()> bind);
    // After EVT_DRIVER_OPEN_DONE: joins the worker; true when `bind` succeeded and nothing cancelled it.
    bool finishWorker();
    // Ends a worker that still runs: marks the opening cancelled, interrupts the user client's receive,
    // calls `wakeWaits` (the bridge's own waits) and joins. A worker that is done is only joined.
    void cancel(const std::function<void()>& wakeWaits);
    // True once cancel() stopped a running worker (until the next startWorker).
    bool cancelled() const { return cancelOpen; }

private:
    DriverUserClient& userClient;
    DriverThread openThread;
    std::atomic<bool> cancelOpen{false};
    std::atomic<bool> opened{false};
};
