// SocketDriverUserClient: the driver user client over a local stream socket to a stand-in driver process.
//
// Wire form (every integer little-endian):
//  - each method call sends an 8-byte call record: selector (u32), length (u32) of what follows; selector 4
//    is followed by the message taken from the transmit buffer (33 + dataLen bytes), selectors 6 and 8 by
//    the buffer size (u32); the other selectors by nothing;
//  - the driver answers the open (0) and login (2) calls with a 4-byte status, before it sends anything
//    else, within `statusTimeout` (else the call fails with DRIVER_TIMEOUT); every other byte from the driver is a message in the MSG_HEADER form, which selector 5 reads
//    into the receive buffer.
// The driver is accepted only when the socket's peer runs as root or as this program's user (its peer
// credentials); a send that the driver does not take within `sendTimeout` fails.
// Threading as DriverUserClient: sends come from one thread at a time (serialized here; a rest kept by
// sendNow goes out first), reads from the receive thread or the loop (or the main thread before they run). A call record and its message go out with one send;
// one receive takes whatever the driver has sent (several messages) into a buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/DriverUserClient.h"

class SocketDriverUserClient : public DriverUserClient {
public:
    // `socketPath`: the stand-in driver's socket; empty means InstalledDriver::standInSocketPath.
    static constexpr std::chrono::milliseconds statusTimeout{5000};
    static constexpr std::chrono::milliseconds sendTimeout{5000};
    static constexpr size_t sendBufferBytes = 4 * 1024 * 1024;  // asked of the socket (the system's bound holds)

    explicit SocketDriverUserClient(std::string socketPath);
    ~SocketDriverUserClient() override;

    OpenResult openService(const std::string& className) override;
    int32_t callMethod(uint32_t selector, const DriverBufferRecord* record) override;
    void interruptReceive() override;
    void closeService() override;
    bool isOpen() const override { return fd_.load() >= 0; }
    int loopSocket() const override { return fd_.load(); }
    // Receives what has arrived without waiting until the stash holds a whole message, then copies it out; a
    // message over the stash's size that receiveLargeInto's blocks take goes into its block instead: what the
    // stash held of it is copied there, the rest is received straight into place.
    int32_t receiveNow(const DriverBufferRecord* record) override;
    void receiveLargeInto(DriverReceiveBlocks* blocks) override { blocks_ = blocks; }
    // The bytes receiveNow has copied from its stash so far (into buffers or blocks, or to move them).
    uint64_t copiedBytes() const { return copiedBytes_; }
    // One non-blocking send of the call records and their messages; what the socket did not take is
    // copied and kept (at most the rest of one such send).
    int32_t sendNow(const DriverBufferRecord* records, size_t count) override;
    bool sendsFromAnyBuffer() const override { return true; }  // the call's bytes are written to the socket
    bool sendPending() const override { return pendingBytes_.load() > 0; }
    int32_t flushPending() override;

private:
    int32_t sendCall(uint32_t selector, const unsigned char* body, uint32_t length);
    int32_t readStatus();
    int32_t sendMessage(const DriverBufferRecord* record);
    int32_t receiveMessage(const DriverBufferRecord* record);
    bool readFully(unsigned char* into, size_t length);
    bool discard(uint64_t length);
    // Sends the kept rest, waiting (sendMutex_ held); false when the channel failed.
    bool flushLocked(int fd);
    // Makes room after the stashed bytes for at least `want` more (moves them to the front, grows).
    void stashRoom(size_t want);
    // receiveNow: receives the rest of the message being put into its block; DRIVER_SUCCESS once whole.
    int32_t receiveIntoBlock(int fd);

    std::string socketPath_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> interrupted_{false};
    std::mutex sendMutex_;
    // Received from the driver, not yet read (the receiving thread only; see the class comment).
    static constexpr size_t stashBytes = 64 * 1024;
    std::vector<unsigned char> stash_;
    size_t stashStart_ = 0, stashEnd_ = 0;
    uint64_t skipRemaining_ = 0;  // receiveNow: bytes of a message too long for the buffer still to skip
    DriverReceiveBlocks* blocks_ = nullptr;  // not owned
    unsigned char* block_ = nullptr;  // receiveNow: the block a large message is being received into (blocks_')
    size_t blockHave_ = 0, blockTotal_ = 0;
    uint64_t copiedBytes_ = 0;
    std::vector<unsigned char> pending_;  // sendNow: the rest the socket did not take (sendMutex_)
    std::atomic<size_t> pendingBytes_{0};  // its size, read without the lock
};
