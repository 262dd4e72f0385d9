// OSXClientDriver: the driver bridge bound to the kernel driver of the virtual USB host controller
// through its user client (DriverUserClient: IOKit on macOS, the stand-in driver's socket elsewhere).
//
// start() makes sure a current driver is installed, opens the driver's service, logs in as the hub and
// requires driver protocol version 2; startOpening() does the same binding on a worker of the bridge, so a
// driver that does not answer never holds the main thread. Its parts: DriverTransmitter sends to the driver
// (its transmit thread takes the queued messages; a message handed in on a traffic thread while nothing is
// queued goes on that thread; on the data-path loop the loop keeps the turn for its round and sends the
// round's messages together at its end, without waiting, and the transmit thread sends what the socket did
// not take); the bridge does each record's bookkeeping for it (giving each device its local address,
// refusing SuperSpeed devices, recording attached devices and, in UsbDisks, USB disks). The driver's
// messages are taken here (the server address restored, each dispatched) by the data-path loop when one is
// given and the channel offers a socket to watch (then a message for a link whose hold is full stops the
// reading of the driver until that hold has room: nothing waits on the loop), else by a receive thread.
// The routes, their order and their bounds in one table: DATA-PATH.md.
//
// Ownership: owned by the core; owns the user client, the opening worker, the receive thread and the
// receive buffers (50 MiB; on the loop a large message is received into a block of its own instead:
// LargeRequestBlocks), the transmitter (with its thread and buffer) and UsbDisks (with the disk
// unmounter's thread: the unmount before a disk's stop-using request runs there, never on the main thread
// and under no lock of the bridge).
// When the receive thread ends without being asked to (the driver went away), the bridge posts
// EVT_DRIVER_CHANNEL_LOST once and channelLost() turns true; it is of no more use then.
// A device whose bind answer finds no local address left is refused: EVT_DEVICE_REFUSED_FOR_ADDRESS, then its
// stop-using request; the first address freed after such refusals posts EVT_LOCAL_ADDRESS_FREED.
// Threading: start, startOpening, finishOpening, shutdown, closeTxRxThreadsAndHub, the event overrides and
// beforeStopUsingDevice on the main thread; the opening worker and the threads as above. Every wait is
// bounded: the driver's status answers (see the user client), the hub login answer (10 s by default), the
// threads' ends at close. A close while the worker opens interrupts the channel and joins the worker at
// once; a transmit thread stuck in one driver call for `stalledCallLimit` is taken for a driver that stopped
// reading, and the channel is interrupted without waiting for the rest of the close's time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "driver/AddressShortage.h"
#include "driver/ClientDriver.h"
#include "driver/DriverInstaller.h"
#include "driver/DriverThread.h"
#include "driver/DriverTransmitter.h"
#include "driver/LargeRequestBlocks.h"
#include "driver/UsbDisks.h"
#include "link/DataPathLoop.h"
#include "link/TurnBudget.h"
#include "foundation/PeerLineBudget.h"
#include "platform/DriverUserClient.h"

class OSXClientDriver : public ClientDriver, private DataPathLoop::Client, private DriverTransmitter::Bridge {
public:
    static constexpr const char* serviceClassName = DriverInstaller::driverClassName;
    static constexpr uint8_t supportedDriverVersion = 2;
    static constexpr uint32_t defaultBufferSize = 52428800;  // 50 MiB
    static constexpr int maxRxFailures = 10;                 // the eleventh failure ends the receive thread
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
        dataLoop = loop;
        transmitter.useDataLoop(loop);
        loopRxBlocks.usePool(loop ? loop->blocks() : nullptr);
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
    // The transmit side is the transmitter's (DriverTransmitter: its thread, the loop's rounds).
    bool transmitReady() const override { return transmitter.ready(); }
    bool transmit(QualifiedMsg record) override { return transmitter.transmit(std::move(record)); }
    bool joinRound(QualifiedMsg&& record) override { return transmitter.joinRound(std::move(record)); }
    bool startRound(QualifiedMsg&& record) override { return transmitter.startRound(std::move(record)); }
    void rxThreadRoutine();
    // Starts the receive side (the loop or the thread); false when neither could start.
    bool startReceiving();
    // The receive side on the loop: reads every whole message that has arrived, unless one is stalled.
    void onReadable() override;
    void onWritable() override {}
    // One turn's reads within `budget` (loop thread).
    void readLoopTurn(TurnBudget& budget);
    // The loop's receive side has ended (loop thread): no more reads.
    void endLoopReceive();
    // Takes the driver channel out of the loop and frees the receive buffer (main thread, at the close).
    void stopLoopReceive();
    // The bookkeeping the transmitter asks for (DriverTransmitter::Bridge).
    void traceForDriver(const MSG_HEADER* message) override { traceToDriver(message); }
    bool prepareForDriver(QualifiedMsg& record, uint32_t serverAddress) override;
    void noteDetached(uint32_t serverAddress, uint16_t connectionId) override;
    void noteBulkSent(uint16_t connectionId) override { leftBulkLane(connectionId); }
    bool admitBindAck(QualifiedMsg& record);
    // A bind answer found no local address left: EVT_DEVICE_REFUSED_FOR_ADDRESS, then the device's stop.
    void refuseForShortage(const QualifiedMsg& record);
    // Local addresses were freed: a shortage that was on ends with EVT_LOCAL_ADDRESS_FREED.
    void addressesFreed();
    void refuseSuperSpeedDevice(const QualifiedMsg& record);
    void receiveOne(unsigned char* buffer, const DriverBufferRecord& bufferRecord);
    // Restores the server address of a message from the driver and hands it on.
    void dispatchReceived(MessagePtr message);
    void markRxEnded();

    std::unique_ptr<DriverUserClient> userClient;
    ResponseOutput output;
    DriverTransmitter transmitter{*this, txQueue, *userClient, nullptr};  // the sending side
    DriverThread rxThread;
    bool rxEnded = false;  // guarded by hubLoginMutex
    std::atomic<bool> lost{false};  // the receive thread ended without being asked to
    DataPathLoop* dataLoop = nullptr;  // not owned; reads the driver when loopFd >= 0
    int loopFd = -1;
    bool loopReceiveEnded = false;      // loop thread only
    unsigned char* loopRxBuffer = nullptr;  // the loop's receive buffer (bufferSize bytes)
    DriverBufferRecord loopRxRecord{};
    LargeRequestBlocks loopRxBlocks;  // the loop's large messages, received in place (blocks of the loop's pool)
    DriverThread openThread;
    std::atomic<bool> cancelOpen{false};
    std::atomic<bool> opened{false};
    std::chrono::milliseconds hubLoginTimeout{std::chrono::seconds(10)};
    uint32_t bufferSize = defaultBufferSize;
    bool closed = false;
    AddressShortage addressShortage;  // no local address left: told once, lines within a budget
    std::mutex shortageOrder;  // a refusal and the end of its shortage reach the bus in the order they happened
    PeerLineBudget notAttachedLines{10};  // answers dropped for devices not attached
    UsbDisks usbDisks;  // last: its unmounter's thread ends before anything else of the bridge goes
};
