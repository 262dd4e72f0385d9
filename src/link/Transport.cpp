/*
 * Carries server-protocol frames over one link whose byte operations a subclass supplies. A link
 * of packets is read with exact receives of each prefix and body. A byte stream is fed in chunks
 * into a FrameStream, each growth first cleared with the link's frame-budget account, and takeItem
 * cuts items out of it; readItem() blocks for them, while readAvailable() never waits and charges
 * a TurnBudget. Messages go out encoded by FrameWriter or, when large on a plain stream, sent in
 * place after a hand-built prefix, and several are batched into one buffer when they go together.
 * Failures are logged through logLinkLine, which routes lines elsewhere until the login is
 * answered.
 */
#include "link/Transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/PeerLog.h"
#include "link/MessageFields.h"

// frameAccount_ is built on *ownFrameBudget_, so the budget must exist first; the header declares
// ownFrameBudget_ before frameAccount_, so it is constructed first and destroyed after the
// account.
Transport::Transport(Application* application, const wxString& host, int port, bool secure, const unsigned char* id)
    : application(application),
      host(host),
      port(port),
      secure(secure),
      ownFrameBudget_(std::make_unique<SharedFrameBudget>()),
      frameAccount_(std::make_unique<SharedFrameBudget::Account>(*ownFrameBudget_)) {
    // With a null id, transportId keeps its all-zero initialiser.
    if (id) std::memcpy(transportId, id, sizeof transportId);
    // Without an application, compressionLimit keeps its default of 384.
    if (application) compressionLimit = int32_t(application->configReadLong(SettingDefaults::compressionLimit));
}

void Transport::useFrameBudget(SharedFrameBudget& budget) {
    frameAccount_ = std::make_unique<SharedFrameBudget::Account>(budget);  // leaves the budget of its own first
    // The own budget is released only after the assignment above has destroyed the old account
    // that referred to it; resetting first would leave that account on a freed budget.
    ownFrameBudget_.reset();
}

wxString Transport::getIPAsString() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // This calls the subclass's getpeername, not the system call; any failure gives an empty
    // string.
    if (getpeername(reinterpret_cast<sockaddr*>(&address), &length) != 0) return wxString();
    // 64 bytes holds the longest IPv6 text form, which is 46 bytes including the terminator.
    char text[64] = {};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET) raw = &reinterpret_cast<sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6) raw = &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
    // Families other than IPv4 and IPv6 leave raw null and give an empty string.
    if (!raw || !inet_ntop(address.ss_family, raw, text, sizeof text)) return wxString();
    return wxString::FromUTF8(text);
}

void Transport::freeBuffers() {
    freeSpecificBuffers();
    stream.freeBuffers();
    // Reporting zero after the stream's buffers are freed returns the link's whole share to the
    // other accounts on the budget.
    frameAccount_->holding(0);  // the link's share goes back to the others
    reader.freeBuffers();
    writer.freeBuffers();
}

int Transport::safeRead(unsigned char* buffer, int length) {
    int done = 0;
    int result = 0;
    // A length of 0 skips the loop and returns 0, the same value as a close.
    while (done < length) {
        if (rxStopRequested()) return 0;
        result = receiveSome(buffer + done, length - done);
        // EAGAIN is retried at once, without waiting.
        if (result < 0 && errno == EAGAIN) continue;
        if (result <= 0) return result;
        done += result;
    }
    // Returns the last receive's result, not the total: 100 bytes read as 60 and then 40 returns
    // 40.
    return result;
}

int Transport::receiveSome(unsigned char* buffer, int length) {
    // A packet is received whole; a stream in pieces.
    if (receivesStream() && length > receiveChunkBytes) length = receiveChunkBytes;
    // On a packet link the length is not capped, so each receive takes a whole prefix or body.
    return secure ? secureRecv(buffer, length) : recv(buffer, length);
}

int Transport::safeSend(const unsigned char* buffer, int length) {
    // A plain byte stream sends in pieces, so that a peer taking a long send slowly shows that it reads; a
    // TLS record and a packet are pieces of their own.
    const int piece = receivesStream() && !secure ? sendPieceBytes : length;
    // Called before the first piece, so the connection sees the send under way even before any
    // byte is taken.
    if (connection) connection->noteSendProgress();
    int done = 0;
    int result = 0;
    // On a plain stream, 600 KiB goes out as 256 KiB, 256 KiB and 88 KiB; a short send moves done
    // by what was taken, and the next piece starts there.
    while (done < length) {
        const int n = std::min(piece, length - done);
        result = secure ? secureSend(buffer + done, n) : send(buffer + done, n);
        if (result <= 0) break;
        done += result;
        if (connection) connection->noteSendProgress();
    }
    // Reached on failure too, so the send is never left marked as under way.
    if (connection) connection->noteSendEnded();
    // As in safeRead, this is the last piece's result; a positive value means every byte went.
    return result;
}

void Transport::setSizeRule(FrameStream::SizeRule rule) {
    sizeRule = rule;
    // The rule is copied into sizeRule first, which ruledItem uses on packet links, so moving it
    // into the stream afterwards leaves that copy intact.
    stream.leaveBehindOver(std::move(rule));
}

// taken restarts at 0; readPacketItem enforces the packet-link limit from loginLimit, and the
// stream enforces its own.
void Transport::limitBeforeLogin(uint32_t maxFrame, uint64_t allowance) {
    loginLimit = LoginLimit{true, maxFrame, allowance, 0};
    stream.limit(maxFrame, allowance);
}

// loginAnswered is set before the callback runs, so log lines from then on are no longer routed.
void Transport::liftLoginLimit() {
    loginAnswered = true;
    loginLimit.on = false;
    stream.liftLimit();
    // std::exchange clears the callback before it runs, so a second liftLoginLimit does not run it
    // again.
    if (onLoginAnswered) std::exchange(onLoginAnswered, nullptr)();
}

MessagePtr Transport::readMsg() {
    for (;;) {
        ReceivedItem item = readItem();
        // An empty item ends the read with a null message; notices of left-behind messages are
        // skipped.
        if (item.empty() || !item.isLeftBehind()) return std::move(item.message);
    }
}

ReceivedItem Transport::readItem() {
    // Packet links bypass the frame stream and the frame budget entirely.
    if (!receivesStream()) return readPacketItem();
    for (;;) {
        if (rxStopRequested()) return ReceivedItem{};
        bool failed = false;
        // Items are taken before receiving, because one earlier receive may hold several frames.
        ReceivedItem item = takeItem(&failed, false);
        // After each take, memory no longer held by the frames goes back to the budget, before any
        // wait for more.
        frameAccount_->holding(frameBytes());
        if (!item.empty()) return item;
        // A stream that cannot go on and a receive that did not complete both end the read with an
        // empty item.
        if (failed || receiveIntoStream(true) != ReadStatus::Received) return ReceivedItem{};
    }
}

Transport::ReadStatus Transport::readAvailable(const Deliver& deliver, TurnBudget* budget) {
    // Before the turn ends: the work done without making an item (copies, the look for a header) is the
    // turn's too, and what the frames no longer hold goes back, so a link that stops here (its receiver
    // full) holds no frame memory meanwhile.
    const auto settle = [&](ReadStatus status) {
        // settle is called only after the inner loop's first take, so stream copies made while
        // taking items are charged here too.
        budget->spendBytes(stream.takeBufferCopies());
        frameAccount_->holding(frameBytes());
        return status;
    };
    for (;;) {
        bool failed = false;
        for (ReceivedItem item = takeItem(&failed, true); !item.empty(); item = takeItem(&failed, true)) {
            // An item taken after the stop was requested is dropped, not delivered.
            if (rxStopRequested()) return ReadStatus::Ended;
            // Whole messages are charged by their size; frames left encoded by their prefix's body
            // length, since they are not decoded here.
            budget->spendItem(item.message ? item.bytes() : item.encoded->prefix().bodyLength());
            // deliver owns the item even when it returns false, so nothing is lost on Paused.
            if (!deliver(std::move(item))) return settle(ReadStatus::Paused);
            if (budget->spent()) return settle(ReadStatus::BudgetSpent);
        }
        // Its result is discarded: the call only updates the charges and the account before a
        // receive that might wait for room.
        settle(ReadStatus::Received);
        if (failed || rxStopRequested()) return ReadStatus::Ended;
        if (budget->spent()) return ReadStatus::BudgetSpent;
        // Remembered so that only the bytes this receive added are charged below.
        const size_t before = stream.heldBytes();
        const ReadStatus status = receiveIntoStream(false);
        // What the stream copied to grow or move its buffers is the turn's work too (the copies into
        // messages are charged with the items they make).
        budget->spendBytes(stream.takeBufferCopies());
        // Only WouldBlock marks the budget emptied; WaitingForRoom and RetryLater leave it
        // unmarked.
        if (status == ReadStatus::WouldBlock) budget->markEmptied();
        if (status != ReadStatus::Received) return status;
        // Held 1000 bytes before and 5000 after charges 4000; a count that did not grow charges 0.
        budget->spendBytes(stream.heldBytes() > before ? stream.heldBytes() - before : 0);
    }
}

bool Transport::endedWhileWaiting() {
    // The link is not read while it waits: its end would otherwise be seen only once it is granted.
    const int end = peerEnd();
    // peerEnd() gives -1 when the link is not known to have ended, so the link keeps waiting for
    // room.
    if (end < 0) return false;
    // A clean close (0) is logged as a graceful disconnect; an error code goes through as errno
    // with result -1. The prefix wording is chosen when no frame is partly received.
    if (!rxStopRequested()) logReadFailure(end == 0 ? 0 : -1, end, !stream.midFrame());
    return true;
}

void Transport::logNoBuffer() { wxLogError("tcp recv unable to allocate buffer, you are running out of resources!"); }

// Before a frame is kept, its buffer is what it occupies; once the size rule keeps it, the whole
// frame counts, even if the buffer is smaller.
size_t Transport::frameBytes() const { return std::max(stream.bufferBytes(), stream.keptFrameBytes()); }

Transport::ReadStatus Transport::receiveIntoStream(bool wait) {
    // The frame in hand grows only with the frame budget's leave; while it may not, the link is not read. A
    // frame the size rule kept asks for all of it at once, so it never waits for memory in the middle.
    const size_t needed = std::max(stream.bytesForNextReceive(), stream.keptFrameBytes());
    // A receive only asks the budget for more when the account holds less than needed.
    if (needed > frameAccount_->held()) {
        // holdWaiting blocks; false means the wait was cancelled (stopWaitingForRoom), so the link
        // ends.
        if (wait && !frameAccount_->holdWaiting(needed)) return ReadStatus::Ended;
        // Without wait, a refused hold either ends the link when the peer is already gone or
        // leaves the frame waiting for the budget's room notice.
        if (!wait && !frameAccount_->tryHold(needed)) return endedWhileWaiting() ? ReadStatus::Ended : ReadStatus::WaitingForRoom;
    }
    size_t room = 0;
    unsigned char* into = stream.receiveRoom(&room);
    // A null room means the stream refuses the frame in hand; its refusal status is logged as an
    // undecodable frame and ends the link.
    if (!into) {
        logUndecodable(stream.prefixInHand(), stream.refusal(), 0);
        return ReadStatus::Ended;
    }
    const int length = int(std::min<size_t>(room, receiveChunkBytes));
    for (;;) {
        if (rxStopRequested()) return ReadStatus::Ended;
        // errno is cleared so that a 0 result is not logged with a stale error.
        errno = 0;
        // Loop reads never wait (recvNow); waiting reads use secureRecv on TLS links and
        // recvAvailable otherwise.
        const int result = !wait ? recvNow(into, length) : secure ? secureRecv(into, length) : recvAvailable(into, length);
        if (result > 0) {
            stream.received(size_t(result));
            // The bytes taken are reported to the account after the stream records them.
            frameAccount_->took(size_t(result));
            bytesArrived = true;
            noBufferTries = 0;
            return ReadStatus::Received;
        }
        // With wait, EINTR is not retried: it ends the link and is logged as the socket being
        // closed.
        if (result < 0 && errno == EINTR && !wait) continue;
        // Without wait, 15 refusals in a row return RetryLater, and the 16th ends the link; any
        // successful receive resets the count. With wait, ENOBUFS ends the link at once.
        if (result < 0 && errno == ENOBUFS && !wait && noBufferTries < noBufferRetries) {
            ++noBufferTries;
            logNoBuffer();
            return ReadStatus::RetryLater;
        }
        // With wait, EAGAIN loops straight back into another receive.
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait) continue;
            return ReadStatus::WouldBlock;
        }
        if (!rxStopRequested()) logReadFailure(result, errno, !stream.midFrame());
        return ReadStatus::Ended;
    }
}

ReceivedItem Transport::takeItem(bool* failed, bool mayLeaveEncoded) {
    FrameStatus status = FrameStatus::Ok;
    int lz4Result = 0;
    MSG_HEADER leftBehind{};
    ReceivedItem item = mayLeaveEncoded ? stream.nextItem(&status, &lz4Result, &leftBehind)
                                        : ReceivedItem::of(stream.next(&status, &lz4Result, &leftBehind));
    if (!item.empty()) return item;
    // An Ok status with no item means the size rule left the message behind; only its header is
    // handed on.
    if (status == FrameStatus::Ok) return ReceivedItem::leftBehind(leftBehind);  // told from its header
    if (status == FrameStatus::NeedMore) {
        // Bytes of a long message still arriving count as the server's life; whole messages the connection
        // counts itself (a ping answer nobody asked for does not count).
        if (bytesArrived && stream.midFrame()) noteArrival();
        // Cleared so that later NeedMore results without new bytes do not note arrival again.
        bytesArrived = false;
        return item;
    }
    logUndecodable(stream.prefixInHand(), status, lz4Result);
    *failed = true;
    return item;
}

ReceivedItem Transport::readPacketItem() {
    unsigned char prefixBytes[FramePrefix::size];
    errno = 0;
    int result = safeRead(prefixBytes, FramePrefix::size);
    if (rxStopRequested()) return ReceivedItem{};
    if (result <= 0) {
        logReadFailure(result, errno, true);
        return ReceivedItem{};
    }
    const FramePrefix prefix = FrameReader::parsePrefix(prefixBytes);
    // Under the login limit, the smaller maxFrame replaces the usual maximum frame size.
    FrameStatus judged = FrameReader::checkPrefix(prefix, loginLimit.on ? loginLimit.maxFrame : FrameReader::maxFrameSize);
    // The frame's cost is the prefix plus the larger of the two sizes: compressed 300 and
    // uncompressed 1000 costs the prefix plus 1000.
    const uint64_t frameBytes = FramePrefix::size + uint64_t(std::max(prefix.compressedSize, prefix.uncompressedSize));
    // A frame that would push the running total past the allowance ends the link, even when its
    // own size is within maxFrame.
    if (judged == FrameStatus::Ok && loginLimit.on && loginLimit.taken + frameBytes > loginLimit.allowance)
        judged = FrameStatus::OverLimit;
    if (judged != FrameStatus::Ok) {
        logUndecodable(prefix, judged, 0);
        return ReceivedItem{};
    }
    // Only frames that are accepted add to the total.
    if (loginLimit.on) loginLimit.taken += frameBytes;
    errno = 0;
    // The reader's body buffer is sized from the prefix, so the body is read into it with one
    // exact receive.
    result = safeRead(reader.bodyBuffer(prefix), int(prefix.bodyLength()));
    if (rxStopRequested()) return ReceivedItem{};
    if (result <= 0) {
        logReadFailure(result, errno, false);
        return ReceivedItem{};
    }
    FrameStatus status = FrameStatus::Ok;
    int lz4Result = 0;
    MessagePtr message = reader.decode(prefix, &status, &lz4Result);
    if (!message) {
        logUndecodable(prefix, status, lz4Result);
        return ReceivedItem{};
    }
    // The size rule applies only after decoding here, since a packet arrives whole.
    return ruledItem(std::move(message));
}

wxString Transport::corruptFrameText(const FramePrefix& prefix) {
    return wxString::Format("Data stream corruption, compressedSize=%u, uncompressedSize=%u", prefix.compressedSize,
                            prefix.uncompressedSize);
}

// The numbers are printed as uncompressed size, compressed size and LZ4 result.
wxString Transport::decompressErrorText(const FramePrefix& prefix, int lz4Result) {
    return wxString::Format("Message decompression error (%d:%d:%d)", int(prefix.uncompressedSize),
                            int(prefix.compressedSize), lz4Result);
}

void Transport::logUndecodable(const FramePrefix& prefix, FrameStatus status, int lz4Result) {
    // The broken-stream callback runs once, before the line is logged; std::exchange clears it
    // first.
    if (onStreamBroken) std::exchange(onStreamBroken, nullptr)();
    if (status == FrameStatus::OverLimit)
        logLinkLine(wxString::Format("Connection %d sent a frame of %u bytes before its login answer: at most %u bytes a "
                                     "frame and %llu in all are taken before it; the link is closed",
                                     connectionIdForLog(), unsigned(std::max(prefix.compressedSize, prefix.uncompressedSize)),
                                     unsigned(loginLimit.maxFrame), static_cast<unsigned long long>(loginLimit.allowance)),
                    true);
    else
        logLinkLine(status == FrameStatus::DecompressError ? decompressErrorText(prefix, lz4Result) : corruptFrameText(prefix),
                    true);
}

void Transport::logDecodeFailure(const FramePrefix& prefix, FrameStatus status, int lz4Result) {
    PeerLog::error("%s", status == FrameStatus::DecompressError ? decompressErrorText(prefix, lz4Result) : corruptFrameText(prefix));
}

void Transport::routeLinesBeforeLogin(std::function<void(const wxString&)> log) { linesBeforeLogin = std::move(log); }

void Transport::logLinkLine(const wxString& text, bool error) {
    // While the route is set and the login is unanswered, error and message lines alike go to the
    // route, with no level.
    if (linesBeforeLogin && !loginAnswered.load()) linesBeforeLogin(text);
    else if (error) PeerLog::error("%s", text);
    else wxLogMessage("%s", text);
}

ReceivedItem Transport::ruledItem(MessagePtr message) {
    // With no rule, or a message within it, the message is handed on unchanged.
    if (!sizeRule || message->dataLen <= sizeRule(*message)) return ReceivedItem::of(std::move(message));
    // The header is copied out before the message is freed, so the notice keeps it.
    MSG_HEADER header;
    std::memcpy(&header, message.get(), sizeof header);
    message.reset();
    return ReceivedItem::leftBehind(header);
}

bool Transport::sendsInPlace(const MSG_HEADER* message) const {
    // With the default limit of 384, no message of 64 KiB or more fits under the limit, so nothing
    // goes in place; a limit of -1 becomes 4294967295, and then every message from 64 KiB up to
    // the maximum frame size does.
    const uint64_t total = Message::totalSize(message);
    const uint32_t limit = unsignedCompressionLimit();
    return receivesStream() && !secure && total >= inPlaceFromBytes && total <= limit &&
           total <= FrameReader::maxFrameSize;
}

bool Transport::sendInPlace(const MSG_HEADER* message) {
    const uint32_t total = uint32_t(Message::totalSize(message));
    unsigned char prefix[FramePrefix::size];
    // The prefix is a 0 word followed by the message's total size; the message bytes follow it in
    // a second send.
    MessageFields::writeU32(prefix, 0);
    MessageFields::writeU32(prefix + 4, total);
    return sendFrames(prefix, sizeof prefix) && sendFrames(reinterpret_cast<const unsigned char*>(message), total);
}

bool Transport::sendMsg(MessagePtr&& message, std::vector<unsigned char>* frameBuffer) {
    uint32_t frameLength = 0;
    const bool sent = sendsInPlace(message.get())
                          ? sendInPlace(message.get())
                          : encodeOrRefuse(message.get(), frameBuffer, &frameLength) &&
                                sendEncoded(message.get(), frameBuffer->data(), frameLength);
    // Trimmed whether or not the send succeeded.
    FrameWriter::trim(frameBuffer);  // a large frame's buffer is not kept
    if (!sent) return false;
    // The message is freed only after a full send; on failure the caller still holds it.
    message.reset();
    return true;
}

bool Transport::sendMsgs(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer,
                         std::vector<unsigned char>* batchBuffer) {
    // A single message, and every message on a packet link, goes out frame by frame; that path
    // trims frameBuffer itself.
    if (messages->size() == 1 || !receivesStream()) return sendEachFrame(messages, frameBuffer);
    const bool sent = sendBatched(messages, frameBuffer, batchBuffer);
    FrameWriter::trim(frameBuffer);
    FrameWriter::trim(batchBuffer);
    return sent;
}

bool Transport::sendBatched(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer,
                            std::vector<unsigned char>* batchBuffer) {
    batchBuffer->clear();
    for (const MessagePtr& message : *messages) {
        // Frames already buffered are flushed first, so messages go out in their order.
        if (sendsInPlace(message.get())) {  // what came before it goes first
            if (!batchBuffer->empty() && !sendFrames(batchBuffer->data(), batchBuffer->size())) return false;
            batchBuffer->clear();
            if (!sendInPlace(message.get())) return false;
            continue;
        }
        uint32_t frameLength = 0;
        if (!encodeOrRefuse(message.get(), frameBuffer, &frameLength)) return false;
        batchBuffer->insert(batchBuffer->end(), frameBuffer->begin(), frameBuffer->begin() + frameLength);
        // A frame longer than its prefix is complete in the buffer. A prefix alone means the
        // encoder left the body for the message itself.
        if (frameLength > FramePrefix::size) continue;
        // Its prefix alone: what came before it and the prefix go first, then the message from where it is.
        if (!sendFrames(batchBuffer->data(), batchBuffer->size()) ||
            !sendFrames(reinterpret_cast<const unsigned char*>(message.get()), size_t(Message::totalSize(message.get()))))
            return false;
        // Cleared only after both sends succeed; a failure returns with the buffer as it was.
        batchBuffer->clear();
    }
    // What is left in the buffer after the last message goes out in one final send.
    return batchBuffer->empty() || sendFrames(batchBuffer->data(), batchBuffer->size());
}

bool Transport::sendEachFrame(const std::vector<MessagePtr>* messages, std::vector<unsigned char>* frameBuffer) {
    bool sent = true;
    for (const MessagePtr& message : *messages) {
        uint32_t frameLength = 0;
        sent = sendsInPlace(message.get()) ? sendInPlace(message.get())
                                           : encodeOrRefuse(message.get(), frameBuffer, &frameLength) &&
                                                 sendEncoded(message.get(), frameBuffer->data(), frameLength);
        // The first failure stops the loop; messages before it have already been sent.
        if (!sent) break;
    }
    FrameWriter::trim(frameBuffer);
    return sent;
}

bool Transport::sendEncoded(const MSG_HEADER* message, const unsigned char* frame, uint32_t frameLength) {
    if (!sendFrames(frame, frameLength)) return false;
    // A prefix-only frame is followed by the message's own bytes.
    return frameLength > FramePrefix::size ||
           sendFrames(reinterpret_cast<const unsigned char*>(message), size_t(Message::totalSize(message)));
}

bool Transport::encodeOrRefuse(const MSG_HEADER* message, std::vector<unsigned char>* frameBuffer,
                               uint32_t* frameLength) {
    // On a plain byte stream a large message that LZ4 cannot shrink is sent from where it is, as sendInPlace.
    const uint64_t inPlaceFrom = receivesStream() && !secure ? inPlaceFromBytes : FrameWriter::neverInPlace;
    // Secure and packet links pass FrameWriter::neverInPlace; plain streams use inPlaceFromBytes
    // as the threshold.
    if (writer.encode(message, unsignedCompressionLimit(), frameBuffer, frameLength, nullptr, inPlaceFrom))
        return true;
    // A message the writer refuses marks the connection's error flag, besides being logged.
    if (connection) connection->error = true;
    wxLogError("Msg too big (%u bytes) to send!", unsigned(Message::totalSize(message)));
    return false;
}

// The log wording depends on safeSend's last result and on errno, which is cleared first so that a
// 0 result is not reported with a stale error.
bool Transport::sendFrames(const unsigned char* bytes, size_t length) {
    errno = 0;
    const int result = safeSend(bytes, int(length));
    if (result > 0) return true;
    logSendFailure(result, errno);
    return false;
}

void Transport::logReadFailure(int result, int error, bool prefix) {
    // Nothing is logged once the connection's txDone is set.
    if (connection && connection->txDone) return;
    const int id = connectionIdForLog();
    if (result == 0) logLinkLine(wxString::Format("Connection %d remotely disconnected gracefully (rx)", id));
    else if (error == 0) logLinkLine(wxString::Format("Connection %d closed (rx)", id));
    else if (error == EINTR) logLinkLine(wxString::Format("Connection %d socket closed (rx)", id));
    else if (error == ECONNRESET) logLinkLine(wxString::Format("Connection %d remotely disconnected abruptly (rx)", id));
    else
        logLinkLine(wxString::Format(prefix ? "Connection %d receiving msg size didnt complete due to error %d, %s"
                                            : "Connection %d receiving msg data didnt complete due to error %d, %s",
                                     id, secure ? getSecureError(result) : error, wxString::FromUTF8(std::strerror(error))));
}

void Transport::logSendFailure(int result, int error) {
    // Nothing is logged once the connection's rxDone is set; the cases are then tested in the same
    // order as for reads.
    if (connection && connection->rxDone) return;
    const int id = connectionIdForLog();
    if (result == 0) logLinkLine(wxString::Format("Connection %d remotely disconnected gracefully (tx)", id));
    else if (error == 0) logLinkLine(wxString::Format("Connection %d closed (tx)", id));
    else if (error == EINTR) logLinkLine(wxString::Format("Connection %d socket closed (tx)", id));
    else if (error == ECONNRESET) logLinkLine(wxString::Format("Connection %d remotely disconnected abruptly (tx)", id));
    else
        logLinkLine(wxString::Format("Connection %d sending msg didnt complete due to error %d, %s", id,
                                     secure ? getSecureError(result) : error, wxString::FromUTF8(std::strerror(error))));
}
