/*
 * Opens the driver's service and runs the bridge's binding on a worker thread that the main thread
 * can cancel. open() checks cancelOpen after the service call and after each driver method, so a
 * cancel during any step closes the service and leaves no log line. startWorker clears both flags,
 * runs `bind` and posts its result; the main thread then calls finishWorker to join and read the
 * result, or cancel() to interrupt the worker and join it.
 */
#include "driver/DriverChannelOpener.h"

#include <wx/log.h>

#include "driver/DriverStatus.h"
#include "foundation/EventBus.h"

using DriverStatus::machCode;
using DriverStatus::machSub;
using DriverStatus::machSystem;

bool DriverChannelOpener::open(const char* className) {
    const DriverUserClient::OpenResult openResult = userClient.openService(className);
    const int32_t e = openResult.error;
    // A cancel that came while openService ran takes precedence over the result it returned, and
    // closeService is called whatever step was reached.
    if (cancelOpen) {
        userClient.closeService();
        return false;
    }
    switch (openResult.step) {
        case DriverUserClient::OpenStep::Ok:
            break;
        case DriverUserClient::OpenStep::Matching:
            wxLogError("IOServiceGetMatchingServices error system=%02x sub=%04x code=%04x", machSystem(e), machSub(e),
                       machCode(e));
            return false;
        case DriverUserClient::OpenStep::NoService:
            wxLogError("IOIteratorNext = 0. %s is not correctly registered in the kernel, please reboot and try again",
                       className);
            return false;
        case DriverUserClient::OpenStep::Open:
            wxLogError("IOServiceOpen error %08x (system=%02x sub=%04x code=%04x)", uint32_t(e), machSystem(e),
                       machSub(e), machCode(e));
            return false;
    }
    // DRIVER_LOGIN is tried only after DRIVER_OPEN succeeds; a failure or a cancel at either call
    // closes the service, and only a failure without a cancel is logged.
    for (uint32_t selector : {DRIVER_OPEN, DRIVER_LOGIN}) {
        const int32_t rc = userClient.callMethod(selector, nullptr);
        if (rc == DRIVER_SUCCESS && !cancelOpen) continue;
        if (!cancelOpen)
            wxLogError("IOConnectCallMethod (%s) error system=%02x sub=%04x code=%04x",
                       selector == DRIVER_OPEN ? "open" : "login", machSystem(rc), machSub(rc), machCode(rc));
        userClient.closeService();
        return false;
    }
    return true;
}

bool DriverChannelOpener::startWorker(std::function<bool()> bind) {
    cancelOpen = false;
    opened = false;
    return openThread.start(ThreadRole::DriverOpen, [this, bind = std::move(bind)] {
        opened = bind();
        // Nothing is posted after a cancel, so the main thread gets no EVT_DRIVER_OPEN_DONE for a
        // worker that cancel() already joined.
        if (!cancelOpen) Bus::postNumber<EVT_DRIVER_OPEN_DONE>(opened ? 1 : 0);
    });
}

bool DriverChannelOpener::finishWorker() {
    openThread.join();
    return opened && !cancelOpen;
}

void DriverChannelOpener::cancel(const std::function<void()>& wakeWaits) {
    if (!openThread.running()) return;
    // A zero wait only polls: a worker that has ended is just joined, cancelOpen stays false and
    // the opened channel is kept.
    if (openThread.waitEnded(std::chrono::milliseconds(0))) {  // done: the channel stays for the close
        openThread.join();
        return;
    }
    // The flag is set before the receive is interrupted, so the worker sees the cancel once its
    // wait returns.
    cancelOpen = true;
    userClient.interruptReceive();
    wakeWaits();
    openThread.join();
}
