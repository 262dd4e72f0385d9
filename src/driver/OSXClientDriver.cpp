/*
 * Binds the client to the kernel driver and runs the channel's life cycle. start() installs or
 * upgrades the driver and then binds. Binding opens the service, starts the receiver and the
 * transmitter, and waits a bounded time for the hub login answer, accepting only version 2. The
 * close queues a hub logout and waits a bounded time for the transmit thread to end, interrupting
 * the channel if it stalls. It then stops the receiver and the link holds, releases a stalled
 * message and closes the service. Messages from the driver get their local address turned back
 * into the server address before dispatch.
 */
#include "driver/OSXClientDriver.h"

#include <wx/log.h>

#include "foundation/EventBus.h"
#include "foundation/SetDebugLevelPayload.h"

namespace {

// Bounds the close's wait for the transmit thread to end: 5 s in all, checked in 50 ms slices.
const std::chrono::seconds txEndTimeout(5);
const std::chrono::milliseconds txEndSlice(50);

}  // namespace

// userClient must be set here before the transmitter, opener and receiver members bind
// *userClient, which their declaration order after it guarantees.
OSXClientDriver::OSXClientDriver(Application* application, bool quiet, DriverServerLink* serverLink,
                                 std::unique_ptr<DriverUserClient> userClient, ResponseOutput output)
    : ClientDriver(application, quiet, serverLink),
      userClient(userClient ? std::move(userClient) : DriverUserClient::createDefault()),
      output(std::move(output)) {}

OSXClientDriver::~OSXClientDriver() {
    // Events are unbound first so no handler runs while the channel is being torn down.
    unbindEvents();
    closeTxRxThreadsAndHub();
}

bool OSXClientDriver::start(Application* app) {
    // A failed install leaves nothing opened, so there is nothing to close.
    if (!ensureLatestDriverInstalled(app)) return false;
    return bindToDriver();
}

bool OSXClientDriver::ensureLatestDriverInstalled(Application*) {
    return DriverInstaller::ensureLatestDriverInstalled(quiet, output);
}

bool OSXClientDriver::startOpening() {
    return opener.startWorker([this] { return bindToDriver(); });
}

bool OSXClientDriver::finishOpening() { return opener.finishWorker(); }

void OSXClientDriver::cancelOpening() {
    // Notifying under the hub login mutex means a waiter between its predicate check and its wait
    // cannot miss that the opener was cancelled.
    opener.cancel([this] {
        std::lock_guard<std::mutex> lock(hubLoginMutex);
        hubLoginCondition.notify_all();
    });
}

bool OSXClientDriver::bindToDriver() {
    if (!opener.open(serviceClassName)) return false;
    wxLogMessage("Successfully bound to driver");
    // Both flags are reset so a channel closed earlier can be bound again; closeChannel returns at
    // once while closed is true.
    closed = false;
    stopThreads = false;
    // The transmit thread sends the hub login first, before anything queued while the bridge opened.
    txQueue.reopen();
    // When only one thread started, closeChannel stops whichever is running.
    if (!receiver.start(bufferSize) || !transmitter.start(bufferSize)) {
        wxLogError("Could not start the driver threads");
        closeChannel();
        return false;
    }
    const uint8_t version = awaitHubLogin();
    // Cancellation is checked before the version, so a cancelled open closes without reporting a
    // timeout.
    if (opener.cancelled()) {
        closeChannel();
        return false;
    }
    // The version is still unknown both on timeout and when the receive side ended before any
    // answer came.
    if (version == unknownDriverVersion) {
        wxLogError("The driver did not answer the hub login within %lld ms",
                   static_cast<long long>(hubLoginTimeout.count()));
        closeChannel();
        return false;
    }
    if (version != supportedDriverVersion) {
        wxLogError("Driver <-> Client mismatch. Installed driver is version %u, this client supports version %d "
                   "only. Please restart your computer and drivers should upgrade automatically",
                   unsigned(version), int(supportedDriverVersion));
        closeChannel();
        return false;
    }
    return true;
}

uint8_t OSXClientDriver::awaitHubLogin() {
    std::unique_lock<std::mutex> lock(hubLoginMutex);
    // The wait ends early on an answer, an ended receive side or a cancel; after the timeout
    // driverVersion is returned as it stands.
    hubLoginCondition.wait_for(lock, hubLoginTimeout, [this] {
        return driverVersion != unknownDriverVersion || rxEnded || opener.cancelled();
    });
    return driverVersion;
}

void OSXClientDriver::closeTxRxThreadsAndHub() {
    // The opening worker is ended before the channel closes.
    cancelOpening();
    closeChannel();
}

void OSXClientDriver::closeChannel() {
    if (closed) return;
    closed = true;
    // Set before anything stops, so receiveEnded sees a requested end and reports no loss.
    stopThreads = true;
    if (transmitter.running()) {
        // The logout is queued last, so the transmit thread sends what was already queued before
        // it.
        queueTx(generateHubLogoutMsg(), QualifiedMsg::hubConnectionId);
        if (!transmitter.waitForEnd(txEndTimeout, txEndSlice, stalledCallLimit)) {
            wxLogError("The driver takes no more messages; interrupting the driver channel");
            // Closing the queue and interrupting the receive call unblocks a thread held in a
            // driver call that no longer returns.
            txQueue.close();
            userClient->interruptReceive();
        }
        transmitter.join();
    }
    // Loop rounds are turned off before the receiver stops, so no round sends after the close.
    transmitter.useLoopRounds(false);
    receiver.stop();
    linkHolds.stop();  // the receive side, their one producer, has ended
    releaseStalled();
    // DRIVER_CLOSE and the service close are only attempted while the user client is still open.
    if (userClient->isOpen()) {
        userClient->callMethod(DRIVER_CLOSE, nullptr);
        userClient->closeService();
    }
}

void OSXClientDriver::shutdown() {
    wxLogStatus("OSXClientDriver shutting down...");
    // Devices are detached while the channel and its threads are still up.
    detachDevices(0);
    closeTxRxThreadsAndHub();
}

// ---- what the receiver hands over ---------------------------------------------------------------------------

void OSXClientDriver::loopReceiving(bool on) {
    receiveNeverWaits = on;
    // When reading on the loop, a link hold that regains room resumes the paused receiver.
    if (on) linkHolds.setRoomNotice([this] { receiver.resume(); });
    transmitter.useLoopRounds(on);
}

void OSXClientDriver::received(MessagePtr message) {
    uint16_t connectionId = QualifiedMsg::hubConnectionId;
    // Hub login and logout answers carry no device address and are dispatched under
    // hubConnectionId unchanged. Any other message's local address becomes its server address and
    // connection id; a free local address gives 0 and 0.
    if (message->type != MSG_HUB_LOGIN_ACK && message->type != MSG_HUB_LOGOUT_ACK) {
        uint32_t address = message->address;  // the header is packed: no pointer to its field
        connectionId = expandAddress(&address);
        message->address = address;
    }
    handleDriverRxMsg(std::move(message), connectionId);
}

void OSXClientDriver::receiveEnded() {
    {
        // Waking the hub login wait here stops a lost driver from holding bindToDriver until the
        // timeout.
        std::lock_guard<std::mutex> lock(hubLoginMutex);
        rxEnded = true;
        hubLoginCondition.notify_all();
    }
    // An end that the close or a cancel asked for is no loss.
    if (stopThreads || opener.cancelled()) return;
    lost = true;
    wxLogError("The connection to the driver was lost");
    Bus::postSignal<EVT_DRIVER_CHANNEL_LOST>();
}

// ---- USB disks and events -----------------------------------------------------------------------------------

void OSXClientDriver::handleAddressAssigned(MessagePtr message, uint16_t connectionId) {
    usbDisks.takeAddressAssigned(*message, connectionId);
}

void OSXClientDriver::handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) {
    usbDisks.unmountNow(address, connectionId);
}

void OSXClientDriver::beforeStopUsingDevice(unsigned int address, uint16_t connectionId,
                                            std::function<void()> sendRequest) {
    usbDisks.unmountThen(address, connectionId, std::move(sendRequest));
}

void OSXClientDriver::handleSetDriverDebugLevel(wxThreadEvent& event) {
    const auto payload = Bus::payloadOf<EVT_SET_DRIVER_DEBUG_LEVEL>(event);
    // An event without a payload sends nothing.
    if (!payload) return;
    queueTx(generateSetDebugLevelMsg(static_cast<char>(payload->level), payload->marker), QualifiedMsg::hubConnectionId);
}

void OSXClientDriver::handleSendDriverCommand(wxThreadEvent& event) {
    queueTx(generateDriverCommandMsg(event.GetString().utf8_str()), QualifiedMsg::hubConnectionId);
}
