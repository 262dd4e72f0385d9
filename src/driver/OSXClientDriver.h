// OSXClientDriver: the driver bridge bound to the kernel driver of the virtual USB host controller
// through its user client (DriverUserClient: IOKit on macOS, the stand-in driver's socket elsewhere).
//
// start() makes sure a current driver is installed, opens the driver's service, logs in as the hub and
// requires driver protocol version 2; startOpening() does the same binding on a worker of the bridge, so a
// driver that does not answer never holds the main thread. Its parts: DriverTransmitter sends to the driver
// (its transmit thread takes the queued messages; a message handed in on a traffic thread while nothing is
// queued goes on that thread; on the data-path loop the loop keeps the turn for its round and sends the
// round's messages together at its end, without waiting, and the transmit thread sends what the socket did
// not take); DriverRecordKeeper does each record's bookkeeping for it (giving each device its local
// address, refusing SuperSpeed devices, recording attached devices and, in UsbDisks, USB disks);
// DriverChannelOpener opens the channel and runs the opening worker; DriverReceiver takes the driver's
// messages, on the data-path loop when one is given and the channel offers a socket to watch (then a message
// for a link whose hold is full stops the reading of the driver until that hold has room: nothing waits on
// the loop), else on a receive thread, and the bridge restores each one's server address and dispatches it.
// The bridge itself is the wiring of these parts, the hub login and the close's order.
// The routes, their order and their bounds in one table: DATA-PATH.md.
//
// Ownership: owned by the core; owns the user client, the opener (with the opening worker), the receiver
// (with its thread and receive buffers: 50 MiB; on the loop a large message is received into a block of its
// own instead: LargeRequestBlocks), the transmitter (with its thread and buffer), the record keeper and
// UsbDisks (with the disk unmounter's thread: the unmount before a disk's stop-using request runs there,
// never on the main thread and under no lock of the bridge).
// When the receive side ends without being asked to (the driver went away), the bridge posts
// EVT_DRIVER_CHANNEL_LOST once and channelLost() turns true; it is of no more use then.
// A device whose bind answer finds no local address left is refused: EVT_DEVICE_REFUSED_FOR_ADDRESS, then its
// stop-using request; the first address freed after such refusals posts EVT_LOCAL_ADDRESS_FREED.
// Threading: start, startOpening, finishOpening, shutdown, closeTxRxThreadsAndHub, the event overrides and
// beforeStopUsingDevice on the main thread; bindToDriver on the thread that owns the channel (the opening
// worker while it opens); the Sink members on the receiver's reading thread; the threads as above. Every wait is
// bounded: the driver's status answers (see the user client), the hub login answer (10 s by default), the
// threads' ends at close. A close while the worker opens interrupts the channel and joins the worker at
// once; a transmit thread stuck in one driver call for `stalledCallLimit` is taken for a driver that stopped
// reading, and the channel is interrupted without waiting for the rest of the close's time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "driver/ClientDriver.h"
#include "driver/DriverChannelOpener.h"
#include "driver/DriverInstaller.h"
#include "driver/DriverReceiver.h"
#include "driver/DriverRecordKeeper.h"
#include "driver/DriverThread.h"
#include "driver/DriverTransmitter.h"
#include "driver/UsbDisks.h"
#include "link/DataPathLoop.h"
#include "platform/DriverUserClient.h"

class OSXClientDriver : public ClientDriver, private DriverReceiver::Sink, private DriverTransmitter::Bridge {
public:
    static constexpr const char* serviceClassName = DriverInstaller::driverClassName;
    static constexpr uint8_t supportedDriverVersion = 2;
    static constexpr uint32_t defaultBufferSize = 52428800;  // 50 MiB
    static constexpr int maxRxFailures = DriverReceiver::maxRxFailures;  // the eleventh failure ends the receive thread
    static constexpr std::chrono::milliseconds stalledCallLimit{1000};  // a driver call this long: not reading

    // `userClient` null: the platform's default user client. `output` receives the texts for the user
    // (the core's replies to the user); empty: they are logged.
    OSXClientDriver(Application* application, bool quiet, DriverServerLink* serverLink = nullptr,
                    std::unique_ptr<DriverUserClient> userClient = nullptr, ResponseOutput output = {});
    ~OSXClientDriver() override;

    bool start(Application* application) override;
    void shutdown() override;
    // Unmounts the device's disk, if it is one, on the calling thread (no lock held meanwhile).
    void handleBeforeStopUsingDevice(unsigned int address, uint16_t connectionId) override;
    // Unmounts the device's disk, if it is one, on the unmounter's thread and sends the request after it;
    // any other device's request is sent at once.
    void beforeStopUsingDevice(unsigned int address, uint16_t connectionId, std::function<void()> sendRequest) override;
    void handleSetDriverDebugLevel(wxThreadEvent& event) override;
    void handleSendDriverCommand(wxThreadEvent& event) override;
    void handleAddressAssigned(MessagePtr message, uint16_t connectionId) override;
    bool channelLost() const override { return lost; }

    // Opens the driver, starts both threads and logs the hub in, on the calling thread. False (logged) on
    // any failure; the channel is then closed again.
    bool bindToDriver();
    // Runs bindToDriver on the bridge's opening worker; when it is done the worker posts
    // EVT_DRIVER_OPEN_DONE with 1 (bound) or 0 (failed, logged), unless the close cancelled it first.
    // False when the worker could not start. Call after ensureLatestDriverInstalled.
    bool startOpening();
    // After EVT_DRIVER_OPEN_DONE (main thread): joins the worker; true when the bridge is bound.
    bool finishOpening();
    // Logs the hub out, ends both threads and closes the driver connection. Idempotent.
    void closeTxRxThreadsAndHub() override;
    // True when the bridge may bind to the driver now (installs or upgrades it when needed).
    bool ensureLatestDriverInstalled(Application* application);

    // One-shot actions of the command line.
    static bool quietExtractAndInstallDrivers(const ResponseOutput& output) {
        return DriverInstaller::quietExtractAndInstallDrivers(output);
    }
    static bool completelyExtractDrivers(const ResponseOutput& output) {
        return DriverInstaller::completelyExtractDrivers(output);
    }
    static bool uninstallDrivers(const ResponseOutput& output) { return DriverInstaller::uninstallDrivers(output); }

    // The loop that reads the driver channel (not owned; it outlives the bridge's channel); call before
    // start()/startOpening(). Without one, or when it does not run, a receive thread reads.
    void useDataLoop(DataPathLoop* loop) {
        transmitter.useDataLoop(loop);
        receiver.useDataLoop(loop);
    }

    // Test settings; call before start()/bindToDriver().
    void setHubLoginTimeout(std::chrono::milliseconds timeout) { hubLoginTimeout = timeout; }
    void setBufferSize(uint32_t size) { bufferSize = size; }
    // The USB address that the driver reported for a USB disk; -1 when the device is no recorded disk.
    long usbDiskAddress(uint32_t serverAddress, uint16_t connectionId) {
        return usbDisks.usbAddress(serverAddress, connectionId);
    }

private:
    // Ends the opening worker (interrupting its waits) before anything else closes (main thread).
    void cancelOpening();
    // The close itself, from the thread that owns the channel now (the worker while it opens).
    void closeChannel();
    // Waits for the driver's answer to the hub login; the driver's version, unknownDriverVersion when none came.
    uint8_t awaitHubLogin();
    // The transmit side is the transmitter's (DriverTransmitter: its thread, the loop's rounds).
    bool transmitReady() const override { return transmitter.ready(); }
    bool transmit(QualifiedMsg record) override { return transmitter.transmit(std::move(record)); }
    bool joinRound(QualifiedMsg&& record) override { return transmitter.joinRound(std::move(record)); }
    bool startRound(QualifiedMsg&& record) override { return transmitter.startRound(std::move(record)); }
    // The bookkeeping the transmitter asks for (DriverTransmitter::Bridge), the record keeper's.
    void traceForDriver(const MSG_HEADER* message) override { traceToDriver(message); }
    bool prepareForDriver(QualifiedMsg& record, uint32_t serverAddress) override {
        return records.prepare(record, serverAddress);
    }
    void noteDetached(uint32_t serverAddress, uint16_t connectionId) override {
        records.detached(serverAddress, connectionId);
    }
    void noteBulkSent(uint16_t connectionId) override { leftBulkLane(connectionId); }
    // What the receiver hands over (DriverReceiver::Sink).
    // Restores the server address of a message from the driver and dispatches it.
    void received(MessagePtr message) override;
    void loopReceiving(bool on) override;
    bool stallCleared() override { return retryStalled(); }
    bool stalled() const override { return bool(stalledMessage); }
    // Wakes the hub login's wait; unless the close asked for it, the channel is lost (EVT_DRIVER_CHANNEL_LOST).
    void receiveEnded() override;

    std::unique_ptr<DriverUserClient> userClient;
    ResponseOutput output;
    DriverTransmitter transmitter{*this, txQueue, *userClient, nullptr};  // the sending side
    DriverChannelOpener opener{*userClient};
    DriverReceiver receiver{*this, *userClient, stopThreads};  // the receiving side
    bool rxEnded = false;  // guarded by hubLoginMutex
    std::atomic<bool> lost{false};  // the receive side ended without being asked to
    std::chrono::milliseconds hubLoginTimeout{std::chrono::seconds(10)};
    uint32_t bufferSize = defaultBufferSize;
    bool closed = false;
    DriverRecordKeeper records{addressTable, attachedDevicesMutex, attachedDevices, usbDisks};
    UsbDisks usbDisks;  // last: its unmounter's thread ends before anything else of the bridge goes
};
