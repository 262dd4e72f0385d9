// Transport: the byte link of one server connection and the framing of the server protocol on it.
//
// The base implements framing (FrameReader / FrameWriter), the size limit, the read and send loops and
// their log lines; subclasses supply the byte operations (plain and secure receive/send, connect,
// shutdown, peer address). Ownership: created by a discovery service (or a test), then owned by the
// Connection that uses it, which calls shutdown() and freeBuffers() before deleting it. Its frame account is
// on the budget its connection hands in (the program's), or on a budget of its own when made alone.
// Threading: exactly one thread reads (readMsg() or readAvailable()) and one at a time calls sendMsg()/sendMsgs();
// shutdown() may be called from any thread while they are blocked, and makes a blocked receive return.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

#include <memory>

#include "link/FrameReader.h"
#include "link/FrameStream.h"
#include "link/FrameWriter.h"
#include "link/LinkFlags.h"
#include "link/Message.h"
#include "link/ReceivedItem.h"
#include "link/SharedFrameBudget.h"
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
    // Releases the subclass's state (freeSpecificBuffers) and the framing buffers (and so what the link's
    // frame held of the frame budget). After the reading has ended.
    void freeBuffers();

    // Reads exactly `length` bytes: returns the last receive result; 0 when the peer closed or the
    // connection's rxStop is set, negative on error (errno kept).
    int safeRead(unsigned char* buffer, int length);
    // Sends exactly `length` bytes: returns the last send result; 0 or negative on failure. The connection's
    // flags see the send under way and each piece the peer takes (a byte stream's in pieces of at most
    // sendPieceBytes).
    int safeSend(const unsigned char* buffer, int length);
    static constexpr int sendPieceBytes = 256 * 1024;

    // The next item: a message, or the notice of one the size rule left behind; an empty
    // item when the link ended, failed or carried a corrupt frame (logged). While the frame in hand waits for
    // memory (the frame budget), the call waits for it. Receive thread only.
    ReceivedItem readItem();
    // As readItem(), messages only: the notices of messages left behind are passed over.
    MessagePtr readMsg();
    enum class ReadStatus { Received, WouldBlock, Ended, BudgetSpent, Paused, WaitingForRoom, RetryLater };
    // A receive the system refuses for want of buffers (ENOBUFS) is tried again noBufferRetryDelay later, up
    // to noBufferRetries times in a row, each said in one line (logNoBuffer); then the link ends.
    static constexpr int noBufferRetries = 15;
    static constexpr std::chrono::milliseconds noBufferRetryDelay{333};
    static void logNoBuffer();
    // Takes each item read; it owns the item then. False asks the reader to stop here (the receiver has no
    // room for more now).
    using Deliver = std::function<bool(ReceivedItem item)>;
    // Reads what has arrived without waiting (the data-path loop's reads) and hands each item (a whole
    // message, a frame left encoded, see leaveEncodedAbove, or the notice of a message left behind) to
    // `deliver`, in order, as readItem() reads them, while `budget` lasts. WouldBlock once nothing more has
    // arrived (the budget is marked emptied); BudgetSpent once the turn has spent its budget (more may be
    // there: call again, as no new input may come to say so); Paused when `deliver` asked to stop;
    // WaitingForRoom when the frame in hand may not grow now (the frame budget's room notice says when to
    // call again); RetryLater when the system had no buffers for the receive (ENOBUFS): call again
    // noBufferRetryDelay later, never sooner; Ended when the link ended (also while its frame waits for
    // memory: peerEnd()), failed, carried a corrupt frame or one over the limit (logged as readItem logs them)
    // or the connection asked the receive side to stop. Loop thread only.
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
    // `broken` runs once, on the reading thread, when the reader finds the stream undecodable (a corrupt
    // frame, one that does not decode, one over the limit before the login): the link ends, and a listener
    // holds the peer's source back. Set before the transport is handed on.
    void whenStreamBroken(std::function<void()> broken) { onStreamBroken = std::move(broken); }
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
    // Whether the peer has ended the link, without reading it: -1 not (or not known), 0 it closed its side
    // (what is still unread may be lost), or the error that ended it (ECONNRESET: reset). Any thread while the
    // link is up.
    virtual int peerEnd() { return -1; }

    // Messages over the size `rule` gives their header are left behind: on a byte stream recognised from the
    // header as soon as it arrives (FrameStream), the notice handed on at once and the rest of the frame read
    // past without being kept; on a link of packets dropped once decoded, with the same notice. Set before
    // the receive side starts; one rule per transport.
    void setSizeRule(FrameStream::SizeRule rule);
    // Large frames' blocks come from `pool` (not owned; it outlives the transport and the messages it hands
    // on) and go back to it; without one they come from the heap. Set before the receive side starts.
    void useBlocks(LargeBlockPool& pool) { stream.useBlocks(pool); }
    // The frame budget this link's partly received frames draw on: `budget` (not owned; the program's,
    // handed in by its connection, or a test's), which outlives the transport; until one is given, a budget
    // of its own with the program's limits. Set before the receive side starts. The account it makes is the
    // link's.
    void useFrameBudget(SharedFrameBudget& budget);
    SharedFrameBudget::Account& frameAccount() { return *frameAccount_; }
    // Ends a wait of readItem() for frame memory, now and later (the close). Any thread.
    void stopWaitingForRoom() { frameAccount_->cancel(); }
    // Frames and sends `message` using the caller's reusable `frameBuffer` (kept up to FrameWriter::keptBytes:
    // a larger frame's buffer is freed once sent). True when the whole frame was sent; the message is then
    // taken (moved from) and freed. False leaves the message with the caller (a message over the limit also
    // sets the connection's error flag). Transmit thread only.
    bool sendMsg(MessagePtr&& message, std::vector<unsigned char>* frameBuffer);
    // Frames every message of `messages` (the caller keeps them) and sends the frames, using
    // the caller's reusable buffers (kept as sendMsg keeps them): with one send on a byte stream (a large
    // message that goes raw is sent from where it is, after what came before it), one send per frame on a
    // link of packets. True when everything was sent. Transmit side only.
    bool sendMsgs(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer,
                  std::vector<unsigned char>* batchBuffer);

    // Bytes the sending side keeps between messages (its LZ4 scratch). Transmit side only.
    size_t keptSendBytes() const { return writer.heldBytes(); }

    // ---- operations of the concrete link ----
    virtual bool requiresConnect() = 0;
    // Builds the link; returns an error text, empty on success.
    virtual wxString connect() = 0;
    // After a connect() that failed before it reached the server because this side could not set the link
    // up (the certificates its TLS needs cannot be used: a fault of the settings, not of the server): why, in
    // words for the user; else empty. Read on the thread that called connect().
    virtual wxString setUpFailureHere() const { return wxString(); }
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
    bool sendEachFrame(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer);
    // Several frames in as few sends as the messages allow (sendMsgs on a byte stream).
    bool sendBatched(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer,
                     std::vector<unsigned char>* batchBuffer);
    // Sends the frame encoded for `message`; when it holds the prefix alone, the message itself after it.
    bool sendEncoded(const MSG_HEADER* message, const unsigned char* frame, uint32_t frameLength);
    // True when `message` goes out as an uncompressed frame sent from the message itself, after its prefix
    // (a large message on a plain byte stream that is not to be compressed): it is not copied into a frame
    // buffer first.
    bool sendsInPlace(const MSG_HEADER* message) const;
    bool sendInPlace(const MSG_HEADER* message);
    static constexpr uint64_t inPlaceFromBytes = 64 * 1024;
    // readItem() on a link of packets: exact receives of each prefix and body.
    ReceivedItem readPacketItem();
    // One receive into the frame stream (waiting for bytes, and for frame memory, when `wait`). Received,
    // or WouldBlock or WaitingForRoom (only without `wait`), or Ended (the failure logged).
    ReadStatus receiveIntoStream(bool wait);
    // What the link's frame takes of the frame budget: its buffer, or the whole frame in hand once kept.
    size_t frameBytes() const;
    // True (the end logged as a read's) when the peer ended the link while its frame waits for memory.
    bool endedWhileWaiting();
    // The next item of the frame stream (a left-behind message's notice included), or an empty one: more
    // bytes are needed (the arrival of an unfinished message's bytes noted), or (*failed, logged) the stream
    // cannot go on. `mayLeaveEncoded`: as FrameStream::nextItem.
    ReceivedItem takeItem(bool* failed, bool mayLeaveEncoded);
    static wxString corruptFrameText(const FramePrefix& prefix);
    static wxString decompressErrorText(const FramePrefix& prefix, int lz4Result);
    void logUndecodable(const FramePrefix& prefix, FrameStatus status, int lz4Result);
    // `message` as an item: the notice of a message left behind (the message freed) when it is over the
    // size rule, else the message itself.
    ReceivedItem ruledItem(MessagePtr message);
    // Receives bytes, as safeRead; on a byte stream at most receiveChunkBytes per receive.
    int receiveSome(unsigned char* buffer, int length);
    void noteArrival() {
        if (connection) connection->noteArrival();
    }

    // A long message arrives in receives of this at most: about a loop turn's time (TurnRules::linkTurn) of
    // copying, so that one receive, which nothing cuts short, holds the other sockets little longer than a
    // turn (a receive into memory the system has not handed out yet costs many times more than the copy).
    static constexpr int receiveChunkBytes = 256 * 1024;
    FrameStream::SizeRule sizeRule;  // set before the receive side starts
    bool bytesArrived = false;       // the reading thread's: bytes came since the stream was last looked at
    int noBufferTries = 0;           // the reading thread's: receives refused with ENOBUFS in a row
    std::unique_ptr<SharedFrameBudget> ownFrameBudget_;  // only until a budget is handed in; outlives the account
    std::unique_ptr<SharedFrameBudget::Account> frameAccount_;  // the reading thread's asks; any thread's cancel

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
    std::function<void()> onStreamBroken;                   // likewise

    // A message larger than the limit, compared as unsigned numbers, is offered to LZ4: a negative limit is
    // larger than any message, so nothing is compressed.
    uint32_t unsignedCompressionLimit() const { return static_cast<uint32_t>(compressionLimit); }

    int32_t compressionLimit = 384;
    FrameReader reader;                  // a link of packets' frames
    FrameWriter writer;
    FrameStream stream;                  // a byte stream's frames: received, not yet taken (the one reader)
};
