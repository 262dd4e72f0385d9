// OSXClientDriver: the driver bridge bound to the kernel driver of the virtual USB host controller
// through its user client (DriverUserClient: IOKit on macOS, the stand-in driver's socket elsewhere).
//
// start() makes sure a current driver is installed, opens the driver's service, logs in as the hub and
// requires driver protocol version 2; startOpening() does the same binding on a worker of the bridge, so a
// driver that does not answer never holds the main thread. A transmit thread hands the queued messages to the driver (giving
// each device its local address, refusing SuperSpeed devices, recording attached devices and USB disks);
// a message handed in on a traffic thread while nothing is queued takes the same steps on that thread (on the
// data-path loop: the loop keeps the turn for its round and sends the round's messages together at its end,
// without waiting; the transmit thread sends what the socket did not take);
// the driver's messages are taken (the server address restored, each dispatched) by the data-path loop when
// one is given and the channel offers a socket to watch (then a message for a link whose hold is full stops
// the reading of the driver until that hold has room: nothing waits on the loop), else by a receive thread.
// The routes, their order and their bounds in one table: DATA-PATH.md.
//
// Ownership: owned by the core; owns the user client, the opening worker, both threads and their 50 MiB buffers,
// and UsbDisks with the disk unmounter's thread (the unmount before a disk's stop-using request runs there,
// never on the main thread and under no lock of the bridge).
// When the receive thread ends without being asked to (the driver went away), the bridge posts
// EVT_DRIVER_CHANNEL_LOST once and channelLost() turns true; it is of no more use then.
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
#include <vector>

#include "driver/ClientDriver.h"
#include "driver/DriverInstaller.h"
#include "driver/DriverThread.h"
#include "driver/UsbDisks.h"
#include "link/DataPathLoop.h"
#include "link/TurnBudget.h"
#include "platform/DriverUserClient.h"

class OSXClientDriver : public ClientDriver, private DataPathLoop::Client {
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
    void handleAddressAssigned(MSG_HEADER* message, uint16_t connectionId) override;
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
    void useDataLoop(DataPathLoop* loop) { dataLoop = loop; }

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
    // Waits for the transmit thread's end; false when the time limit passed or the driver stopped reading.
    bool waitForTxEnd();
    void txThreadRoutine();
    // On the data-path loop only while the driver's socket is on the loop and no rest of an earlier send is
    // kept: the loop then keeps the turn for its round (startRound, joinRound) and sends the round's records
    // at its end without waiting (sendNow); what the socket does not take goes out on the transmit thread (a
    // FlushPending record), so a driver that stopped reading never holds the links.
    bool transmitReady() const override;
    bool transmit(QualifiedMsg* record) override;
    bool joinRound(QualifiedMsg* record) override;
    bool startRound(QualifiedMsg* record) override;
    // Prepares the round's record as transmit() does and keeps its message for the round's send (loop thread).
    void addToRound(QualifiedMsg* record);
    // Sends the round's messages, hands a rest to the transmit thread, gives the turn back (loop thread).
    void endRound();
    void onRoundEnd() override;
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
    // Bookkeeping of one record before it goes to the driver; false when it must not be sent.
    bool prepareForDriver(QualifiedMsg* record, uint32_t serverAddress);
    bool admitBindAck(QualifiedMsg* record);
    void refuseSuperSpeedDevice(QualifiedMsg* record);
    // True when `message` fits the driver's buffer; else logs that it is dropped.
    bool fitsDriverBuffer(const MSG_HEADER* message) const;
    void sendToDriver(MSG_HEADER* message, unsigned char* buffer, const DriverBufferRecord& bufferRecord);
    void noteDetached(uint32_t serverAddress, uint16_t connectionId);
    void receiveOne(unsigned char* buffer, const DriverBufferRecord& bufferRecord);
    void markRxEnded();

    std::unique_ptr<DriverUserClient> userClient;
    ResponseOutput output;
    DriverThread txThread;
    DriverThread rxThread;
    bool rxEnded = false;  // guarded by hubLoginMutex
    std::atomic<bool> abortTx{false};
    std::atomic<bool> txReady{false};  // the transmit buffer is prepared: records may go out on any thread
    unsigned char* txBuffer = nullptr;  // used by the holder of the transmit queue's turn
    DriverBufferRecord txBufferRecord{};
    std::atomic<bool> lost{false};  // the receive thread ended without being asked to
    DataPathLoop* dataLoop = nullptr;  // not owned; reads the driver when loopFd >= 0
    int loopFd = -1;
    std::atomic<bool> loopSends{false};  // the loop reads the driver's socket: it may send there too
    static constexpr size_t roundByteLimit = 512 * 1024;  // a round's messages beyond this go out at once
    // One turn of the loop reads at most 512 driver messages, within a tenth of a millisecond (as a link's).
    static constexpr TurnBudget::Limits driverTurn{~size_t(0), 512, TurnBudget::linkTurn.time};
    bool roundTurnHeld = false;              // loop thread: it holds the transmit turn for its round
    std::vector<MSG_HEADER*> roundMessages;  // loop thread: prepared, to be sent at the round's end (owned)
    std::vector<DriverBufferRecord> roundRecords;
    size_t roundBytes = 0;
    bool loopReceiveEnded = false;      // loop thread only
    unsigned char* loopRxBuffer = nullptr;  // the loop's receive buffer (bufferSize bytes)
    DriverBufferRecord loopRxRecord{};
    DriverThread openThread;
    std::atomic<bool> cancelOpen{false};
    std::atomic<bool> opened{false};
    std::atomic<int64_t> txCallSince{0};  // steady-clock ticks when the transmit thread's driver call began; 0 none
    std::chrono::milliseconds hubLoginTimeout{std::chrono::seconds(10)};
    uint32_t bufferSize = defaultBufferSize;
    bool closed = false;
    UsbDisks usbDisks;  // last: its unmounter's thread ends before anything else of the bridge goes
};
