// DriverUserClient: the user-client connection to the virtual USB host controller's kernel driver.
//
// The driver is reached as a service of a class name; once open, the program calls numbered methods
// (selectors) with no scalar arguments and, for some, a 16-byte buffer record naming a message buffer in
// the program's memory. Messages lie at the start of such a buffer in the MSG_HEADER form.
// The macOS form uses the IOKit user client; the other form (SocketDriverUserClient) talks to a stand-in
// driver process over a local stream socket.
//
// Threading: openService/closeService on one thread (the bridge's main thread); after opening, the
// transmit thread alone calls selectors 8 and 9, selector 4 comes from one thread at a time (the transmit
// thread, or a traffic thread handing a message straight on), and the receive side alone (its thread, or
// the event loop through receiveNow) calls 6, 5, 7.
// interruptReceive may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DriverReceiveBlocks.h"

#pragma pack(push, 1)
// The buffer record passed as the structure input of selectors 4, 5, 6 and 8 (host byte order).
struct DriverBufferRecord {
    uint64_t address;  // where the buffer starts in this process
    uint32_t size;     // its size in bytes
    uint32_t padding;  // 0

    // The record of `size` bytes at `buffer`.
    static DriverBufferRecord of(const void* buffer, uint32_t size) {
        return DriverBufferRecord{reinterpret_cast<uintptr_t>(buffer), size, 0};
    }
};
#pragma pack(pop)
static_assert(sizeof(DriverBufferRecord) == 16, "the buffer record is 16 bytes");

enum DriverSelector : uint32_t {
    DRIVER_OPEN = 0,
    DRIVER_CLOSE = 1,
    DRIVER_LOGIN = 2,
    DRIVER_TX_MESSAGE = 4,       // take one message from the transmit buffer
    DRIVER_RX_MESSAGE = 5,       // wait for one message and write it into the receive buffer
    DRIVER_PREPARE_RX = 6,
    DRIVER_RELEASE_RX = 7,
    DRIVER_PREPARE_TX = 8,
    DRIVER_RELEASE_TX = 9,
};

// Result codes (kern_return_t style: 0 is success).
enum DriverReturn : int32_t {
    DRIVER_SUCCESS = 0,
    DRIVER_ERROR = int32_t(0xE00002BC),
    DRIVER_NO_DEVICE = int32_t(0xE00002C0),
    DRIVER_NOT_PRIVILEGED = int32_t(0xE00002C1),  // the driver end is not trusted
    DRIVER_BAD_ARGUMENT = int32_t(0xE00002C2),
    DRIVER_NOT_OPEN = int32_t(0xE00002CD),
    DRIVER_OVERRUN = int32_t(0xE00002E8),  // a message did not fit the buffer; it was dropped
    DRIVER_ABORTED = int32_t(0xE00002EB),  // the call was interrupted
    DRIVER_TIMEOUT = int32_t(0xE00002D6),  // the driver did not answer in time
    DRIVER_NOT_READY = int32_t(0xE00002D8),  // receiveNow: no whole message has arrived yet; sendNow: busy
    DRIVER_PENDING = int32_t(0xE00002D9),    // sendNow: taken, part of it still to go (flushPending)
};

class DriverUserClient {
public:
    enum class OpenStep { Ok, Matching, NoService, Open };
    struct OpenResult {
        OpenStep step = OpenStep::Ok;  // which step failed, Ok when open
        int32_t error = DRIVER_SUCCESS;
    };

    virtual ~DriverUserClient() = default;

    // Looks up the first service of `className` and opens a connection to it.
    virtual OpenResult openService(const std::string& className) = 0;
    // Calls one method; `record` is the structure input or null. Returns 0 or an error number.
    virtual int32_t callMethod(uint32_t selector, const DriverBufferRecord* record) = 0;
    // The socket that an event loop may watch for the driver's messages, read then with receiveNow();
    // -1 (the default) when messages can only be waited for with selector 5 on a thread of its own.
    virtual int loopSocket() const { return -1; }
    // As selector 5, but never waits: DRIVER_NOT_READY when no whole message has arrived (what has is kept
    // for the next call). Only for a user client with a loopSocket(); one thread at a time.
    virtual int32_t receiveNow(const DriverBufferRecord* record) { return DRIVER_NOT_READY; }
    // From now on receiveNow() may put a large message (one that has not arrived whole at once) into a block
    // of `blocks` instead of the receive buffer; null: always the receive buffer. `blocks` is not owned and
    // must outlive its use (until the next call or closeService()). The receiving thread only.
    virtual void receiveLargeInto(DriverReceiveBlocks* blocks) {}
    // As selector 4 for each of `count` messages in place at `records` (not in the transmit buffer), in
    // order, but never waits: DRIVER_SUCCESS when the channel took all of them; DRIVER_PENDING when it took
    // part or none: the rest is kept here and goes out before anything sent later, or with flushPending();
    // DRIVER_NOT_READY (nothing taken) while an earlier rest is still kept, or when the channel cannot send
    // without waiting (the default). At most maxSendNowMessages at once.
    static constexpr size_t maxSendNowMessages = 256;
    virtual int32_t sendNow(const DriverBufferRecord* records, size_t count) { return DRIVER_NOT_READY; }
    // True when selector 4 may name a message anywhere in memory, not only in the prepared transmit buffer
    // (the record is read before the call returns): a sender then need not copy it there first.
    virtual bool sendsFromAnyBuffer() const { return false; }
    // True while a rest of a sendNow() is kept.
    virtual bool sendPending() const { return false; }
    // Sends a kept rest, waiting as selector 4 does; DRIVER_SUCCESS when nothing is left.
    virtual int32_t flushPending() { return DRIVER_SUCCESS; }
    // Makes a receive call that is blocked now or later return DRIVER_ABORTED.
    virtual void interruptReceive() = 0;
    // Closes the connection; harmless when not open.
    virtual void closeService() = 0;
    virtual bool isOpen() const = 0;

    // The form for this platform. Elsewhere than macOS the stand-in driver's socket is
    // InstalledDriver::standInSocketPath (the environment variable QV_DRIVER_SOCKET, else
    // "/tmp/<class name>.sock").
    static std::unique_ptr<DriverUserClient> createDefault();
};
