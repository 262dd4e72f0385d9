#include "driver/OSXClientDriver.h"

#include <cstdlib>
#include <cstring>

#include <wx/log.h>

#include "driver/BindAckReader.h"
#include "driver/DriverStatus.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/SetDebugLevelPayload.h"
#include "link/LargeBlockPool.h"
#include "link/TurnBudget.h"
#include "foundation/MessageBoxStyle.h"

using DriverStatus::machCode;
using DriverStatus::machSub;
using DriverStatus::machSystem;

namespace {

constexpr long warningBoxStyle = MessageBoxStyle::warning;
constexpr uint32_t dataLenOffset = 29;
const std::chrono::seconds txEndTimeout(5);
const std::chrono::milliseconds txEndSlice(50);
const std::chrono::seconds rxEndTimeout(2);

}  // namespace

OSXClientDriver::OSXClientDriver(Application* application, bool quiet, DriverServerLink* serverLink,
                                 std::unique_ptr<DriverUserClient> userClient, ResponseOutput output)
    : ClientDriver(application, quiet, serverLink),
      userClient(userClient ? std::move(userClient) : DriverUserClient::createDefault()),
      output(std::move(output)) {}

OSXClientDriver::~OSXClientDriver() {
    unbindEvents();
    closeTxRxThreadsAndHub();
}

bool OSXClientDriver::start(Application* app) {
    if (!ensureLatestDriverInstalled(app)) return false;
    return bindToDriver();
}

bool OSXClientDriver::ensureLatestDriverInstalled(Application*) {
    return DriverInstaller::ensureLatestDriverInstalled(quiet, output);
}

bool OSXClientDriver::startOpening() {
    cancelOpen = false;
    opened = false;
    return openThread.start(ThreadRole::DriverOpen, [this] {
        opened = bindToDriver();
        if (!cancelOpen) Bus::postNumber<EVT_DRIVER_OPEN_DONE>(opened ? 1 : 0);
    });
}

bool OSXClientDriver::finishOpening() {
    openThread.join();
    return opened && !cancelOpen;
}

void OSXClientDriver::cancelOpening() {
    if (!openThread.running()) return;
    if (openThread.waitEnded(std::chrono::milliseconds(0))) {  // done: the channel stays for the close
        openThread.join();
        return;
    }
    cancelOpen = true;
    userClient->interruptReceive();
    {
        std::lock_guard<std::mutex> lock(hubLoginMutex);
        hubLoginCondition.notify_all();
    }
    openThread.join();
}

bool OSXClientDriver::bindToDriver() {
    const DriverUserClient::OpenResult openResult = userClient->openService(serviceClassName);
    const int32_t e = openResult.error;
    if (cancelOpen) {
        userClient->closeService();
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
                       serviceClassName);
            return false;
        case DriverUserClient::OpenStep::Open:
            wxLogError("IOServiceOpen error %08x (system=%02x sub=%04x code=%04x)", uint32_t(e), machSystem(e),
                       machSub(e), machCode(e));
            return false;
    }
    for (uint32_t selector : {DRIVER_OPEN, DRIVER_LOGIN}) {
        const int32_t rc = userClient->callMethod(selector, nullptr);
        if (rc == DRIVER_SUCCESS && !cancelOpen) continue;
        if (!cancelOpen)
            wxLogError("IOConnectCallMethod (%s) error system=%02x sub=%04x code=%04x",
                       selector == DRIVER_OPEN ? "open" : "login", machSystem(rc), machSub(rc), machCode(rc));
        userClient->closeService();
        return false;
    }
    wxLogMessage("Successfully bound to driver");
    closed = false;
    stopThreads = false;
    // The transmit thread sends the hub login first, before anything queued while the bridge opened.
    txQueue.reopen();
    if (!startReceiving() || !transmitter.start(bufferSize)) {
        wxLogError("Could not start the driver threads");
        closeChannel();
        return false;
    }
    uint8_t version = unknownDriverVersion;
    {
        std::unique_lock<std::mutex> lock(hubLoginMutex);
        hubLoginCondition.wait_for(lock, hubLoginTimeout, [this] {
            return driverVersion != unknownDriverVersion || rxEnded || cancelOpen;
        });
        version = driverVersion;
    }
    if (cancelOpen) {
        closeChannel();
        return false;
    }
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

void OSXClientDriver::closeTxRxThreadsAndHub() {
    cancelOpening();
    closeChannel();
}

void OSXClientDriver::closeChannel() {
    if (closed) return;
    closed = true;
    stopThreads = true;
    if (transmitter.running()) {
        queueTx(generateHubLogoutMsg(), QualifiedMsg::hubConnectionId);
        if (!transmitter.waitForEnd(txEndTimeout, txEndSlice, stalledCallLimit)) {
            wxLogError("The driver takes no more messages; interrupting the driver channel");
            txQueue.close();
            userClient->interruptReceive();
        }
        transmitter.join();
    }
    if (rxThread.running()) {
        if (!rxThread.waitEnded(rxEndTimeout)) userClient->interruptReceive();
        rxThread.join();
    }
    stopLoopReceive();
    linkHolds.stop();  // the receive side, their one producer, has ended
    releaseStalled();
    if (userClient->isOpen()) {
        userClient->callMethod(DRIVER_CLOSE, nullptr);
        userClient->closeService();
    }
}

void OSXClientDriver::shutdown() {
    wxLogStatus("OSXClientDriver shutting down...");
    detachDevices(0);
    closeTxRxThreadsAndHub();
}

// ---- bookkeeping of the records for the driver ------------------------------------------------------------

bool OSXClientDriver::prepareForDriver(QualifiedMsg& record, uint32_t serverAddress) {
    MSG_HEADER* message = record.msg.get();
    if (message->type == MSG_REMOVE_CONNECTION) {
        if (removeConnectionIdAddresses(static_cast<uint16_t>(serverAddress)) > 0) addressesFreed();
        return false;
    }
    if (message->type == MSG_DEVICE_BIND_ACK) return admitBindAck(record);
    if (serverAddress == 0 || record.connectionId == QualifiedMsg::hubConnectionId) return true;
    // Only an attached device has a local address; a late answer for a detached one is dropped.
    const uint8_t local = addressTable.find(serverAddress, record.connectionId);
    if (local == 0) {
        // Many devices refused at once (no address left) make many late answers: their lines have a budget.
        size_t heldBack = 0;
        if (notAttachedLines.admit(PeerLineBudget::Clock::now(), &heldBack))
            wxLogDebug("Message %d for device %u of connection %u dropped: the device is not attached", message->type,
                       serverAddress, record.connectionId);
        if (heldBack > 0)
            wxLogDebug("%zu more message(s) for devices that are not attached dropped without a line", heldBack);
        return false;
    }
    message->address = local;
    return true;
}

bool OSXClientDriver::admitBindAck(QualifiedMsg& record) {
    MSG_HEADER* message = record.msg.get();
    if (BindAckReader::deviceSpeed(message) == BindAckReader::superSpeed) {
        refuseSuperSpeedDevice(record);
        return false;
    }
    const uint32_t serverAddress = message->address;
    const uint16_t connectionId = record.connectionId;
    const uint8_t local = serverAddress == 0 ? 0 : compressAddress(serverAddress, connectionId);
    if (local == 0) {
        refuseForShortage(record);
        return false;
    }
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedDevicesMutex);
        attachedDevices.emplace(key, 0);
        if (BindAckReader::describesUsbDisk(message)) usbDisks.add(key);
    }
    message->address = local;
    return true;
}

// No local address is left: the device is given back, the user is told once a shortage, and the log lines
// of a long run of refusals (Auto-Use All with hundreds of devices) stay within their budget. The core hears
// of the refusal before the stop-using request is sent, so the device's free record that answers the stop
// finds it held back from the auto-use rules.
void OSXClientDriver::refuseForShortage(const QualifiedMsg& record) {
    const uint32_t serverAddress = record.msg->address;
    std::lock_guard<std::mutex> order(shortageOrder);
    const AddressShortage::Verdict verdict = addressShortage.refused(AddressShortage::Clock::now());
    if (verdict.logLine || verdict.heldBack > 0) {
        wxString line = "Internal error, out of addresses!";
        if (verdict.logLine)
            line += wxString::Format(" Device %u of connection %u is not attached", serverAddress, record.connectionId);
        if (verdict.heldBack > 0) line += wxString::Format(" (%zu more device(s) refused so)", verdict.heldBack);
        wxLogError("%s", line);
    }
    if (verdict.tellUser) {
        const wxString name = BindAckReader::productName(record.msg.get());
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(
            wxString::Format("The virtual USB host controller has no free address left: at most %u devices can be "
                             "used at once, so %s was not attached. Stop using a device before using another one.",
                             LocalAddressTable::slotCount, name.empty() ? wxString("a device") : "\"" + name + "\""),
            warningBoxStyle));
    }
    Bus::post<EVT_DEVICE_REFUSED_FOR_ADDRESS>(QualifiedAddressPayload(serverAddress, record.connectionId));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(serverAddress, record.connectionId));
}

void OSXClientDriver::addressesFreed() {
    std::lock_guard<std::mutex> order(shortageOrder);
    if (addressShortage.addressFreed()) Bus::postSignal<EVT_LOCAL_ADDRESS_FREED>();
}

void OSXClientDriver::refuseSuperSpeedDevice(const QualifiedMsg& record) {
    const wxString name = BindAckReader::productName(record.msg.get());
    wxLogMessage("%s", wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port", name));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(record.msg->address, record.connectionId));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(
        wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port before using.", name),
        warningBoxStyle));
}

void OSXClientDriver::noteDetached(uint32_t serverAddress, uint16_t connectionId) {
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedDevicesMutex);
        attachedDevices.erase(key);
        usbDisks.forget(key);
    }
    addressTable.removeDevice(serverAddress, connectionId);
    addressesFreed();
}

// ---- receive thread ---------------------------------------------------------------------------------------

void OSXClientDriver::rxThreadRoutine() {
    auto* buffer = static_cast<unsigned char*>(calloc(1, bufferSize));
    const DriverBufferRecord bufferRecord = DriverBufferRecord::of(buffer, bufferSize);
    const int32_t prepared = buffer ? userClient->callMethod(DRIVER_PREPARE_RX, &bufferRecord) : DRIVER_ERROR;
    if (prepared != DRIVER_SUCCESS) {
        wxLogError("Error %08x preparing rx memory", uint32_t(prepared));
        free(buffer);
        markRxEnded();
        return;
    }
    int failures = 0;
    while (!stopThreads) {
        const int32_t rc = userClient->callMethod(DRIVER_RX_MESSAGE, &bufferRecord);
        if (rc == DRIVER_SUCCESS) {
            receiveOne(buffer, bufferRecord);
            continue;
        }
        if (stopThreads) break;
        memset(buffer, 0, Message::headerSize);
        if (rc == DRIVER_OVERRUN) {
            wxLogError("A driver message larger than the %u-byte receive buffer was dropped", bufferSize);
            continue;
        }
        wxLogError("Driver rx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
        if (++failures > maxRxFailures) break;
    }
    userClient->callMethod(DRIVER_RELEASE_RX, nullptr);
    free(buffer);
    markRxEnded();
}

bool OSXClientDriver::startReceiving() {
    const int fd = dataLoop && dataLoop->running() ? userClient->loopSocket() : -1;
    if (fd < 0) return rxThread.start(ThreadRole::DriverReceive, [this] { rxThreadRoutine(); });
    loopRxBuffer = static_cast<unsigned char*>(calloc(1, bufferSize));
    loopRxRecord = DriverBufferRecord::of(loopRxBuffer, bufferSize);
    const int32_t prepared = loopRxBuffer ? userClient->callMethod(DRIVER_PREPARE_RX, &loopRxRecord) : DRIVER_ERROR;
    if (prepared != DRIVER_SUCCESS) {
        wxLogError("Error %08x preparing rx memory", uint32_t(prepared));
        free(loopRxBuffer);
        loopRxBuffer = nullptr;
        markRxEnded();
        return true;  // as a receive thread that ended at once: the hub login is not answered
    }
    receiveNeverWaits = true;
    loopReceiveEnded = false;
    linkHolds.setRoomNotice([this] { dataLoop->resume(this); });
    loopFd = fd;
    userClient->receiveLargeInto(&loopRxBlocks);
    transmitter.useLoopRounds(true);
    if (dataLoop->add(fd, this)) return true;
    userClient->receiveLargeInto(nullptr);
    transmitter.useLoopRounds(false);
    loopFd = -1;
    receiveNeverWaits = false;
    userClient->callMethod(DRIVER_RELEASE_RX, nullptr);
    free(loopRxBuffer);
    loopRxBuffer = nullptr;
    return rxThread.start(ThreadRole::DriverReceive, [this] { rxThreadRoutine(); });
}

void OSXClientDriver::onReadable() {
    if (loopReceiveEnded) return;
    TurnBudget budget = dataLoop->turnBudget(dataLoop->rules().driverTurn);
    if (retryStalled()) readLoopTurn(budget);  // else its hold is still full: unread until room comes
    dataLoop->chargeTurn(budget);
}

void OSXClientDriver::readLoopTurn(TurnBudget& budget) {
    while (!stopThreads) {
        const int32_t rc = userClient->receiveNow(&loopRxRecord);
        if (rc == DRIVER_SUCCESS) {
            budget.spendItem(0);
            if (MessagePtr large = loopRxBlocks.takeFilled())
                dispatchReceived(std::move(large));  // received in place: no copy
            else
                receiveOne(loopRxBuffer, loopRxRecord);
            if (stalledMessage) return;
            if (budget.spent()) {
                dataLoop->resume(this);  // on after the links have had their turn
                return;
            }
            continue;
        }
        if (rc == DRIVER_NOT_READY) {
            budget.markEmptied();
            return;
        }
        if (rc == DRIVER_OVERRUN) {
            wxLogError("A driver message larger than the %u-byte receive buffer was dropped", bufferSize);
            continue;
        }
        if (!stopThreads)
            wxLogError("Driver rx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
        break;
    }
    endLoopReceive();
}

void OSXClientDriver::endLoopReceive() {
    loopReceiveEnded = true;
    dataLoop->remove(loopFd);  // on the loop thread: at once
    markRxEnded();
}

void OSXClientDriver::stopLoopReceive() {
    transmitter.useLoopRounds(false);
    if (loopFd < 0) return;
    dataLoop->remove(loopFd);  // returns once the loop has left this bridge
    loopFd = -1;
    userClient->receiveLargeInto(nullptr);
    loopRxBlocks.drop();
    if (userClient->isOpen()) userClient->callMethod(DRIVER_RELEASE_RX, nullptr);
    free(loopRxBuffer);
    loopRxBuffer = nullptr;
}

void OSXClientDriver::receiveOne(unsigned char* buffer, const DriverBufferRecord&) {
    uint32_t dataLen = 0;
    memcpy(&dataLen, buffer + dataLenOffset, sizeof dataLen);
    const uint64_t total = Message::headerSize + uint64_t(dataLen);
    if (total > bufferSize) {
        wxLogError("A driver message claims %u data bytes, more than the receive buffer holds; dropped", dataLen);
        memset(buffer, 0, Message::headerSize);
        return;
    }
    // A large request's block comes from the pool of large blocks (pages in memory already, not faulted in).
    LargeBlockPool* const blocks = dataLoop ? dataLoop->blocks() : nullptr;
    MessagePtr message = blocks && total >= blocks->smallestKept() ? Message::fromBlock(blocks->take(size_t(total)))
                                                                    : Message::allocate(buffer[0], dataLen);
    if (!message) {
        wxLogError("Out of memory for a driver message of %u bytes; dropped", dataLen);
        memset(buffer, 0, Message::headerSize);
        return;
    }
    memcpy(message.get(), buffer, static_cast<size_t>(total));
    memset(buffer, 0, Message::headerSize);  // the next receive writes what it gives
    dispatchReceived(std::move(message));
}

void OSXClientDriver::dispatchReceived(MessagePtr message) {
    uint16_t connectionId = QualifiedMsg::hubConnectionId;
    if (message->type != MSG_HUB_LOGIN_ACK && message->type != MSG_HUB_LOGOUT_ACK) {
        uint32_t address = message->address;  // the header is packed: no pointer to its field
        connectionId = expandAddress(&address);
        message->address = address;
    }
    handleDriverRxMsg(std::move(message), connectionId);
}

void OSXClientDriver::markRxEnded() {
    {
        std::lock_guard<std::mutex> lock(hubLoginMutex);
        rxEnded = true;
        hubLoginCondition.notify_all();
    }
    if (stopThreads || cancelOpen) return;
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
    if (!payload) return;
    queueTx(generateSetDebugLevelMsg(static_cast<char>(payload->level), payload->marker), QualifiedMsg::hubConnectionId);
}

void OSXClientDriver::handleSendDriverCommand(wxThreadEvent& event) {
    queueTx(generateDriverCommandMsg(event.GetString().utf8_str()), QualifiedMsg::hubConnectionId);
}
