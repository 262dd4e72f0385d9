// Transport: the byte link of one server connection and the framing of the server protocol on it.
//
// The base implements framing (FrameReader / FrameWriter), the size limit, the read and send loops and
// their log lines; subclasses supply the byte operations (plain and secure receive/send, connect,
// shutdown, peer address). Ownership: created by a discovery service (or a test), then owned by the
// Connection that uses it, which calls shutdown() and freeBuffers() before deleting it.
// Threading: exactly one thread reads (readMsg() or readAvailable()) and one at a time calls sendMsg()/sendMsgs();
// shutdown() may be called from any thread while they are blocked, and makes a blocked receive return.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

#include "link/FrameReader.h"
#include "link/FrameStream.h"
#include "link/FrameWriter.h"
#include "link/LinkFlags.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/TurnBudget.h"

class Application;

class Transport : public wxObject {
public:
    // `id` points to 16 bytes of peer id or is null (all zero). Reads "/Transport/CompressionLimit"
    // (default 384) from `application` when one is given.
    Transport(Application* application, const wxString& host, int port, bool secure, const unsigned char* id);
    ~Transport() override = default;

    const unsigned char* getId() const { return transportId; }
    bool isSecure() const { return secure; }
    wxString getHost() const { return host; }
    int getPort() const { return port; }
    // Stores the connection's shared flags (not owned); null means none (ids log as 0).
    void setConnection(LinkFlags* connection) { this->connection = connection; }
    // The peer's numeric address ("127.0.0.1", "::1"), or empty when not connected.
    wxString getIPAsString();
    // Releases the subclass's state (freeSpecificBuffers) and the framing buffers.
    void freeBuffers();

    // Reads exactly `length` bytes: returns the last receive result; 0 when the peer closed or the
    // connection's rxStop is set, negative on error (errno kept).
    int safeRead(unsigned char* buffer, int length);
    // Sends exactly `length` bytes: returns the last send result; 0 or negative on failure.
    int safeSend(const unsigned char* buffer, int length);

    // The next message (caller owns it), or nullptr when the link ended, failed or carried a corrupt frame
    // (logged). A message that the oversize rule leaves behind is not returned: its handler is told and the
    // next message is read. Receive thread only.
    MSG_HEADER* readMsg();
    enum class ReadStatus { Received, WouldBlock, Ended, BudgetSpent, Paused };
    // Takes each item read; it owns the item then. False asks the reader to stop here (the receiver has no
    // room for more now).
    using Deliver = std::function<bool(ReceivedItem item)>;
    // Reads what has arrived without waiting (the data-path loop's reads) and hands each whole message (or
    // frame left encoded, see leaveEncodedAbove) to `deliver`, in order, with the oversize rule as readMsg()
    // applies it, while `budget` lasts. WouldBlock once nothing more has arrived (the budget is marked
    // emptied); BudgetSpent once the turn has spent its budget (more may be there: call again, as no new
    // input may come to say so); Paused when `deliver` asked to stop; Ended when the link ended, failed,
    // carried a corrupt frame or one over the limit (logged as readMsg logs them) or the connection asked the
    // receive side to stop. Loop thread only.
    ReadStatus readAvailable(const Deliver& deliver, TurnBudget* budget);
    // Until liftLoginLimit(): a frame over `maxFrame` bytes, or one that takes what the link sent past
    // `allowance` bytes, ends the link (logged): a peer that has not answered the login yet may send little.
    // Set before the receive side starts; from the reading thread afterwards.
    void limitBeforeLogin(uint32_t maxFrame, uint64_t allowance);
    void liftLoginLimit();
    // readAvailable() hands LZ4 frames that decode to more than `bytes` on encoded, for the receiver to decode
    // on its own thread (0: none). Reading thread.
    void leaveEncodedAbove(uint32_t bytes) { stream.leaveEncodedAbove(bytes); }
    // Logs a frame that did not decode ("Message decompression error ...", "Data stream corruption ..."), as
    // the reader logs it; for a frame decoded elsewhere than on the reading thread. Any thread.
    static void logDecodeFailure(const FramePrefix& prefix, FrameStatus status, int lz4Result);
    // Until the login is answered (liftLoginLimit), this link's log lines go to `log` instead of the log: a
    // listener counts those of peers that never log in with its refusals (one line a second). Set before the
    // transport is handed on.
    void routeLinesBeforeLogin(std::function<void(const wxString&)> log);
    // `answered` runs once, on the reading thread, when the login is answered (liftLoginLimit): a listener
    // learns that the peer of the place it gave out logged in. Set before the transport is handed on.
    void whenLoginAnswered(std::function<void()> answered) { onLoginAnswered = std::move(answered); }
    // Logs `text` about this link (message level, or error level with `error`), through that route while it
    // applies. Any thread.
    void logLinkLine(const wxString& text, bool error = false);
    // The socket that the data-path loop may watch for this link, or -1 when the link keeps its own
    // receive thread (a secure link, a link of packets).
    virtual int loopSocket() const { return -1; }
    // One receive that never waits: bytes read, 0 at the end of the stream, -1 with errno (EAGAIN when
    // nothing has arrived). Only for links with a loopSocket().
    virtual int recvNow(unsigned char* buffer, int length) {
        errno = EAGAIN;
        return -1;
    }

    // Called on the reading thread with the type and announced data length of a message left behind.
    using OversizeHandler = std::function<void(uint8_t type, uint32_t dataLen)>;
    // Messages of `type` with more than `maxDataLen` data bytes are left behind: on a byte stream an
    // uncompressed one is recognised from its header, the handler told as soon as that arrives, and the rest
    // of its bytes read and dropped without being kept; any other (compressed, or on a link of packets) is
    // dropped once decoded. Set before the receive thread starts; one rule per transport.
    void setOversizeRule(uint8_t type, uint32_t maxDataLen, OversizeHandler handler);
    // Frames and sends `message` using the caller's reusable `frameBuffer`. True when the whole frame was
    // sent; the message is then released. False leaves the message with the caller (a message over the
    // limit also sets the connection's error flag). Transmit thread only.
    bool sendMsg(MSG_HEADER* message, std::vector<unsigned char>* frameBuffer);
    // Frames every message of `messages` (not released; the caller keeps them) and sends the frames, using
    // the caller's reusable buffers: with one send on a byte stream, one send per frame on a link of
    // packets. True when everything was sent. Transmit side only.
    bool sendMsgs(const std::vector<MSG_HEADER*>* messages, std::vector<unsigned char>* frameBuffer,
                  std::vector<unsigned char>* batchBuffer);

    // ---- operations of the concrete link ----
    virtual bool requiresConnect() = 0;
    // Builds the link; returns an error text, empty on success.
    virtual wxString connect() = 0;
    // Marks the transport as shutting down and unblocks every receive and send. May be called more than once.
    virtual void shutdown() = 0;
    virtual wxString getSecurePeerInfoString() = 0;
    virtual void freeSpecificBuffers() = 0;
    virtual int getSecureError(int result) = 0;
    virtual int recv(unsigned char* buffer, int length) = 0;
    // True when the link is a byte stream: a receive may ask for more than the next frame (readMsg() then
    // takes whatever has arrived with one receive), and one send may carry several frames. False (the
    // default): a link of whole packets, whose peer reads each packet as one frame: each receive asks for
    // exactly the bytes of the frame's prefix and of its body, and each send carries exactly one frame.
    virtual bool receivesStream() const { return false; }
    // As recv, but returns as soon as some bytes are there (recv may wait for all `length` bytes).
    virtual int recvAvailable(unsigned char* buffer, int length) { return recv(buffer, length); }
    virtual int secureRecv(unsigned char* buffer, int length) = 0;
    virtual int send(const unsigned char* buffer, int length) = 0;
    // True when `bytes` more (framed) can be sent now without waiting for the peer to read. A sender that
    // must not wait (the driver bridge's threads) leaves the message to the transmit thread otherwise.
    // Default: true (a link whose sends do not wait for the peer). Transmit side only.
    virtual bool hasSendRoom(size_t bytes) { return true; }
    virtual int secureSend(const unsigned char* buffer, int length) = 0;
    virtual int getpeername(sockaddr* address, socklen_t* length) = 0;

protected:
    Application* application;  // not owned
    wxString host;
    int port;
    bool secure;
    LinkFlags* connection = nullptr;  // not owned
    unsigned char transportId[16] = {};

private:
    bool rxStopRequested() const { return connection && connection->rxStop.load(); }
    int connectionIdForLog() const { return connection ? connection->connectionId : 0; }
    void logReadFailure(int result, int error, bool prefix);
    void logSendFailure(int result, int error);
    bool encodeOrRefuse(const MSG_HEADER* message, std::vector<unsigned char>* frameBuffer, uint32_t* frameLength);
    bool sendFrames(const unsigned char* bytes, size_t length);
    bool sendEachFrame(const std::vector<MSG_HEADER*>* messages, std::vector<unsigned char>* frameBuffer);
    // readMsg() on a link of packets: exact receives of each prefix and body.
    MSG_HEADER* readPacketMsg();
    // One receive into the frame stream (waiting for bytes when `wait`), the arrival noted. Received, or
    // WouldBlock (only without `wait`), or Ended (the failure logged).
    ReadStatus receiveIntoStream(bool wait);
    // The next item of the frame stream after the oversize rule (handler told of those left behind), or an
    // empty one: more bytes are needed, or (*failed, logged) the stream cannot go on. `mayLeaveEncoded`: as
    // FrameStream::nextItem.
    ReceivedItem takeItem(bool* failed, bool mayLeaveEncoded);
    static wxString corruptFrameText(const FramePrefix& prefix);
    static wxString decompressErrorText(const FramePrefix& prefix, int lz4Result);
    void logUndecodable(const FramePrefix& prefix, FrameStatus status, int lz4Result);
    // True (and the handler told, the message released) when the rule leaves a decoded message behind.
    bool leaveBehindDecoded(MSG_HEADER* message);
    // Receives bytes, as safeRead; on a byte stream at most receiveChunkBytes per receive, each arrival noted.
    int receiveSome(unsigned char* buffer, int length);
    void noteArrival() {
        if (connection) connection->noteArrival();
    }

    struct OversizeRule {
        uint8_t type = 0;
        uint32_t maxDataLen = 0;
        OversizeHandler handler;
    };
    static constexpr int receiveChunkBytes = 1024 * 1024;  // a long message arrives in receives of this at most
    OversizeRule oversize;

    struct LoginLimit {
        bool on = false;
        uint32_t maxFrame = 0;
        uint64_t allowance = 0;
        uint64_t taken = 0;  // bytes of frames read on a link of packets under the limit
    };
    LoginLimit loginLimit;  // the reading thread's
    std::atomic<bool> loginAnswered{false};
    std::function<void(const wxString&)> linesBeforeLogin;  // set before the hand-over, read-only afterwards
    std::function<void()> onLoginAnswered;                  // set before the hand-over; the reading thread's

    int32_t compressionLimit = 384;
    FrameReader reader;                  // a link of packets' frames
    FrameWriter writer;
    FrameStream stream;                  // a byte stream's frames: received, not yet taken (the one reader)
};
