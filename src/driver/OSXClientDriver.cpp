#include "driver/OSXClientDriver.h"

#include <cstdlib>
#include <cstring>

#include <wx/log.h>

#include "driver/BindAckReader.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/SetDebugLevelPayload.h"
#include "link/TurnBudget.h"
#include "link/MessageFields.h"
#include "platform/ToolRunner.h"
#include "platform/UsbDiskRegistry.h"
#include "foundation/MessageBoxStyle.h"

namespace {

constexpr long warningBoxStyle = MessageBoxStyle::warning;
constexpr uint32_t dataLenOffset = 29;
constexpr size_t txBatchBytes = 256 * 1024;  // records the transmit thread takes off the queue in one turn
const std::chrono::seconds txEndTimeout(5);
const std::chrono::milliseconds txEndSlice(50);
const std::chrono::seconds rxEndTimeout(2);

unsigned machSystem(int32_t error) { return (uint32_t(error) >> 26) & 0x3F; }
unsigned machSub(int32_t error) { return (uint32_t(error) >> 14) & 0xFFF; }
unsigned machCode(int32_t error) { return uint32_t(error) & 0x3FFF; }

// The log line of a send to the driver that failed.
void logTxError(int32_t rc) {
    wxLogError("Driver tx error system=%02x sub=%04x code=%04x", machSystem(rc), machSub(rc), machCode(rc));
}

DriverBufferRecord bufferRecordOf(unsigned char* buffer, uint32_t size) {
    return DriverBufferRecord{reinterpret_cast<uintptr_t>(buffer), size, 0};
}

}  // namespace

OSXClientDriver::OSXClientDriver(Application* application, bool quiet, DriverServerLink* serverLink,
                                 std::unique_ptr<DriverUserClient> userClient, ResponseOutput output)
    : ClientDriver(application, quiet, serverLink),
      userClient(userClient ? std::move(userClient) : DriverUserClient::createDefault()),
      output(std::move(output)) {
    usbDisks.reserve(101);
}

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
    abortTx = false;
    txQueue.reopen();
    if (!startReceiving() || !txThread.start(ThreadRole::DriverTransmit, [this] { txThreadRoutine(); })) {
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
    if (txThread.running()) {
        tx(generateHubLogoutMsg(), QualifiedMsg::hubConnectionId);
        if (!waitForTxEnd()) {
            wxLogError("The driver takes no more messages; interrupting the driver channel");
            abortTx = true;
            txQueue.close();
            userClient->interruptReceive();
        }
        txThread.join();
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

bool OSXClientDriver::waitForTxEnd() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + txEndTimeout;
    while (!txThread.waitEnded(txEndSlice)) {
        const Clock::time_point now = Clock::now();
        const int64_t since = txCallSince.load();
        if (now >= deadline) return false;
        if (since != 0 && now - Clock::time_point(Clock::duration(since)) >= stalledCallLimit) return false;
    }
    return true;
}

void OSXClientDriver::shutdown() {
    wxLogStatus("OSXClientDriver shutting down...");
    detachDevices(0);
    closeTxRxThreadsAndHub();
}

// ---- transmit thread --------------------------------------------------------------------------------------

void OSXClientDriver::txThreadRoutine() {
    txBuffer = static_cast<unsigned char*>(malloc(bufferSize));
    txBufferRecord = bufferRecordOf(txBuffer, bufferSize);
    const int32_t prepared = txBuffer ? userClient->callMethod(DRIVER_PREPARE_TX, &txBufferRecord) : DRIVER_ERROR;
    if (prepared != DRIVER_SUCCESS) {
        wxLogError("Error %08x preparing tx memory", uint32_t(prepared));
        txQueue.close();
        free(txBuffer);
        txBuffer = nullptr;
        return;
    }
    // The hub login goes out first, before anything queued while the bridge opened; only then may records go
    // out on the threads that hand them in.
    if (MSG_HEADER* login = generateHubLoginMsg()) {
        sendToDriver(login, txBuffer, txBufferRecord);
        Message::release(login);
    }
    txReady = true;
    std::vector<QualifiedMsg*> batch;
    while (txQueue.takeTurn(&batch, txBatchBytes)) {
        bool last = false;
        for (QualifiedMsg* record : batch) {
            if (last) releaseRecord(record);
            else last = transmit(record);
        }
        batch.clear();
        if (last) txQueue.close();
        txQueue.endTurn();
    }
    // Closed: after the hub logout, or by an abort; a traffic thread may still be sending its record.
    txReady = false;
    txQueue.awaitNoTurn();
    userClient->callMethod(DRIVER_RELEASE_TX, nullptr);
    free(txBuffer);
    txBuffer = nullptr;
}

bool OSXClientDriver::transmitReady() const {
    if (!txReady.load()) return false;
    if (!dataLoop || !dataLoop->onLoopThread()) return true;
    return loopSends.load() && !userClient->sendPending();
}

bool OSXClientDriver::transmit(QualifiedMsg* record) {
    if (record->kind == QualifiedMsg::Kind::FlushPending) {  // the rest of a send from the loop
        txCallSince = std::chrono::steady_clock::now().time_since_epoch().count();
        const int32_t rc = userClient->flushPending();
        txCallSince = 0;
        if (rc != DRIVER_SUCCESS) logTxError(rc);
        releaseRecord(record);
        return false;
    }
    MSG_HEADER* message = record->msg;
    traceToDriver(message);
    const uint8_t type = message->type;
    const uint32_t serverAddress = message->address;
    if (prepareForDriver(record, serverAddress)) {
        sendToDriver(message, txBuffer, txBufferRecord);
        if (type == MSG_DEVICE_UNBIND_ACK) noteDetached(serverAddress, record->connectionId);
    }
    releaseRecord(record);
    if (type != MSG_HUB_LOGOUT) return false;
    txReady = false;
    return true;
}

bool OSXClientDriver::prepareForDriver(QualifiedMsg* record, uint32_t serverAddress) {
    MSG_HEADER* message = record->msg;
    if (message->type == MSG_REMOVE_CONNECTION) {
        removeConnectionIdAddresses(static_cast<uint16_t>(serverAddress));
        return false;
    }
    if (message->type == MSG_DEVICE_BIND_ACK) return admitBindAck(record);
    if (serverAddress == 0 || record->connectionId == QualifiedMsg::hubConnectionId) return true;
    // Only an attached device has a local address; a late answer for a detached one is dropped.
    const uint8_t local = addressTable.find(serverAddress, record->connectionId);
    if (local == 0) {
        wxLogDebug("Message %d for device %u of connection %u dropped: the device is not attached", message->type,
                   serverAddress, record->connectionId);
        return false;
    }
    message->address = local;
    return true;
}

bool OSXClientDriver::admitBindAck(QualifiedMsg* record) {
    MSG_HEADER* message = record->msg;
    if (BindAckReader::deviceSpeed(message) == BindAckReader::superSpeed) {
        refuseSuperSpeedDevice(record);
        return false;
    }
    const uint32_t serverAddress = message->address;
    const uint16_t connectionId = record->connectionId;
    const uint8_t local = serverAddress == 0 ? 0 : compressAddress(serverAddress, connectionId);
    if (local == 0) {
        wxLogError("Internal error, out of addresses!");
        Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(serverAddress, connectionId));
        return false;
    }
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedDevicesMutex);
        attachedDevices.emplace(key, 0);
        if (BindAckReader::describesUsbDisk(message)) {
            std::lock_guard<std::mutex> disksLock(usbDisksMutex);
            usbDisks[key] = 0;
        }
    }
    message->address = local;
    return true;
}

void OSXClientDriver::refuseSuperSpeedDevice(QualifiedMsg* record) {
    const wxString name = BindAckReader::productName(record->msg);
    wxLogMessage("%s", wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port", name));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(record->msg->address, record->connectionId));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(
        wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port before using.", name),
        warningBoxStyle));
}

bool OSXClientDriver::fitsDriverBuffer(const MSG_HEADER* message) const {
    const uint64_t total = Message::totalSize(message);
    if (total <= bufferSize) return true;
    wxLogError("Message %d of %llu bytes is larger than the driver buffer; dropped", message->type,
               static_cast<unsigned long long>(total));
    return false;
}

void OSXClientDriver::sendToDriver(MSG_HEADER* message, unsigned char* buffer, const DriverBufferRecord& bufferRecord) {
    if (!fitsDriverBuffer(message)) return;
    memcpy(buffer, message, static_cast<size_t>(Message::totalSize(message)));
    txCallSince = std::chrono::steady_clock::now().time_since_epoch().count();
    const int32_t rc = userClient->callMethod(DRIVER_TX_MESSAGE, &bufferRecord);
    txCallSince = 0;
    if (rc != DRIVER_SUCCESS) logTxError(rc);
}

bool OSXClientDriver::joinRound(QualifiedMsg* record) {
    // The flag is the loop thread's own: read only there.
    if (!dataLoop || !dataLoop->onLoopThread() || !roundTurnHeld) return false;
    addToRound(record);
    return true;
}

bool OSXClientDriver::startRound(QualifiedMsg* record) {
    if (!dataLoop || !dataLoop->onLoopThread() || !loopSends.load() || record->msg->type == MSG_HUB_LOGOUT)
        return false;
    roundTurnHeld = true;
    dataLoop->atRoundEnd(this);
    addToRound(record);
    return true;
}

void OSXClientDriver::addToRound(QualifiedMsg* record) {
    MSG_HEADER* message = record->msg;
    traceToDriver(message);
    const uint8_t type = message->type;
    const uint32_t serverAddress = message->address;
    if (prepareForDriver(record, serverAddress)) {
        if (fitsDriverBuffer(message)) {
            roundMessages.push_back(message);
            record->msg = nullptr;  // the round owns it now
            roundBytes += size_t(Message::totalSize(message));
        }
        if (type == MSG_DEVICE_UNBIND_ACK) noteDetached(serverAddress, record->connectionId);
    }
    releaseRecord(record);
    if (roundMessages.size() >= DriverUserClient::maxSendNowMessages || roundBytes >= roundByteLimit) endRound();
}

void OSXClientDriver::onRoundEnd() {
    if (roundTurnHeld) endRound();
}

void OSXClientDriver::endRound() {
    roundRecords.clear();
    for (MSG_HEADER* message : roundMessages)
        roundRecords.push_back(
            bufferRecordOf(reinterpret_cast<unsigned char*>(message), uint32_t(Message::totalSize(message))));
    const int32_t rc =
        roundRecords.empty() ? DRIVER_SUCCESS : userClient->sendNow(roundRecords.data(), roundRecords.size());
    if (rc == DRIVER_PENDING) {
        // Before anything queued meanwhile: the transmit thread takes it once the turn is given back.
        QualifiedMsg* unused = nullptr;
        QualifiedMsg* flush = QualifiedMsg::flushPending();
        if (txQueue.handIn(flush, 0, TxQueue::Kind::Urgent, false, &unused) != TxQueue::Result::Queued)
            releaseRecord(flush);
    } else if (rc == DRIVER_NOT_READY) {  // a control call holds the channel for a moment: send as the thread does
        for (MSG_HEADER* message : roundMessages) sendToDriver(message, txBuffer, txBufferRecord);
    } else if (rc != DRIVER_SUCCESS) {
        logTxError(rc);
    }
    for (MSG_HEADER* message : roundMessages) Message::release(message);
    roundMessages.clear();
    roundBytes = 0;
    roundTurnHeld = false;
    txQueue.endTurn();
}

void OSXClientDriver::noteDetached(uint32_t serverAddress, uint16_t connectionId) {
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedDevicesMutex);
        attachedDevices.erase(key);
        std::lock_guard<std::mutex> disksLock(usbDisksMutex);
        usbDisks.erase(key);
    }
    addressTable.removeDevice(serverAddress, connectionId);
}

// ---- receive thread ---------------------------------------------------------------------------------------

void OSXClientDriver::rxThreadRoutine() {
    auto* buffer = static_cast<unsigned char*>(calloc(1, bufferSize));
    const DriverBufferRecord bufferRecord = bufferRecordOf(buffer, bufferSize);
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
    loopRxRecord = bufferRecordOf(loopRxBuffer, bufferSize);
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
    loopSends = true;
    if (dataLoop->add(fd, this)) return true;
    loopSends = false;
    loopFd = -1;
    receiveNeverWaits = false;
    userClient->callMethod(DRIVER_RELEASE_RX, nullptr);
    free(loopRxBuffer);
    loopRxBuffer = nullptr;
    return rxThread.start(ThreadRole::DriverReceive, [this] { rxThreadRoutine(); });
}

void OSXClientDriver::onReadable() {
    if (loopReceiveEnded) return;
    TurnBudget budget(driverTurn);
    if (retryStalled()) readLoopTurn(budget);  // else its hold is still full: unread until room comes
    dataLoop->chargeTurn(budget);
}

void OSXClientDriver::readLoopTurn(TurnBudget& budget) {
    while (!stopThreads) {
        const int32_t rc = userClient->receiveNow(&loopRxRecord);
        if (rc == DRIVER_SUCCESS) {
            budget.spendItem(0);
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
    loopSends = false;
    if (loopFd < 0) return;
    dataLoop->remove(loopFd);  // returns once the loop has left this bridge
    loopFd = -1;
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
    MSG_HEADER* message = Message::allocate(buffer[0], dataLen);
    if (!message) {
        wxLogError("Out of memory for a driver message of %u bytes; dropped", dataLen);
        memset(buffer, 0, static_cast<size_t>(total));
        return;
    }
    memcpy(message, buffer, static_cast<size_t>(total));
    memset(buffer, 0, static_cast<size_t>(total));
    uint16_t connectionId = QualifiedMsg::hubConnectionId;
    if (message->type != MSG_HUB_LOGIN_ACK && message->type != MSG_HUB_LOGOUT_ACK) {
        uint32_t address = message->address;  // the header is packed: no pointer to its field
        connectionId = expandAddress(&address);
        message->address = address;
    }
    handleDriverRxMsg(message, connectionId);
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

void OSXClientDriver::handleAddressAssigned(MSG_HEADER* message, uint16_t connectionId) {
    {
        std::lock_guard<std::mutex> lock(usbDisksMutex);
        auto it = usbDisks.find(LocalAddressTable::deviceKey(connectionId, message->address));
        if (it != usbDisks.end() && MessageFields::reaches(message, 4))
            it->second = static_cast<int32_t>(MessageFields::readU32(Message::data(message)));
    }
    Message::release(message);
}

long OSXClientDriver::usbDiskAddress(uint32_t serverAddress, uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(usbDisksMutex);
    auto it = usbDisks.find(LocalAddressTable::deviceKey(connectionId, serverAddress));
    return it == usbDisks.end() ? -1 : it->second;
}

uint16_t OSXClientDriver::takeUsbDisk(unsigned int address, uint16_t connectionId) {
    std::lock_guard<std::mutex> lock(usbDisksMutex);
    auto it = usbDisks.find(LocalAddressTable::deviceKey(connectionId, address));
    if (it == usbDisks.end()) return 0;
    const long usbAddress = it->second;
    usbDisks.erase(it);
    return usbAddress > 0 && usbAddress <= 0xFFFF ? static_cast<uint16_t>(usbAddress) : 0;
}

void OSXClientDriver::handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) {
    if (const uint16_t usbAddress = takeUsbDisk(address, connectionId)) unmountUSBDisk(usbAddress, nullptr);
}

void OSXClientDriver::beforeStopUsingDevice(unsigned int address, uint16_t connectionId,
                                            std::function<void()> sendRequest) {
    const uint16_t usbAddress = takeUsbDisk(address, connectionId);
    if (usbAddress == 0) {
        sendRequest();
        return;
    }
    unmounter.add([usbAddress](const std::atomic<bool>& abandon) { unmountUSBDisk(usbAddress, &abandon); },
                  std::move(sendRequest));
}

void OSXClientDriver::unmountUSBDisk(uint16_t usbAddress, const std::atomic<bool>* abandon) {
    const std::string disk = UsbDiskRegistry::findDiskUnderVirtualHost(usbAddress);
    if (disk.empty()) return;
    ToolRunner::run({"diskutil", "unmountDisk", "/dev/" + disk}, true, std::chrono::seconds(60), abandon);
}

void OSXClientDriver::handleSetDriverDebugLevel(wxThreadEvent& event) {
    const auto payload = Bus::payloadOf<EVT_SET_DRIVER_DEBUG_LEVEL>(event);
    if (!payload) return;
    tx(generateSetDebugLevelMsg(static_cast<char>(payload->level), payload->marker), QualifiedMsg::hubConnectionId);
}

void OSXClientDriver::handleSendDriverCommand(wxThreadEvent& event) {
    tx(generateDriverCommandMsg(event.GetString().utf8_str()), QualifiedMsg::hubConnectionId);
}
