#include "link/Transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wx/log.h>

#include "foundation/Application.h"

Transport::Transport(Application* application, const wxString& host, int port, bool secure, const unsigned char* id)
    : application(application), host(host), port(port), secure(secure) {
    if (id) std::memcpy(transportId, id, sizeof transportId);
    if (application) compressionLimit = int32_t(application->configReadLong("/Transport/CompressionLimit", 384));
}

wxString Transport::getIPAsString() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(reinterpret_cast<sockaddr*>(&address), &length) != 0) return wxString();
    char text[64] = {};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET) raw = &reinterpret_cast<sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6) raw = &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
    if (!raw || !inet_ntop(address.ss_family, raw, text, sizeof text)) return wxString();
    return wxString::FromUTF8(text);
}

void Transport::freeBuffers() {
    freeSpecificBuffers();
    std::vector<unsigned char>().swap(rxStash);
    rxStashStart = rxStashEnd = 0;
    reader.freeBuffers();
    writer.freeBuffers();
}

int Transport::safeRead(unsigned char* buffer, int length) {
    int done = 0;
    int result = 0;
    while (done < length) {
        if (rxStopRequested()) return 0;
        result = receiveSome(buffer + done, length - done);
        if (result < 0 && errno == EAGAIN) continue;
        if (result <= 0) return result;
        done += result;
    }
    return result;
}

int Transport::receiveSome(unsigned char* buffer, int length) {
    // A packet is received whole; a stream in pieces, so that a long message shows it is arriving.
    if (receivesStream() && length > receiveChunkBytes) length = receiveChunkBytes;
    const int result = secure ? secureRecv(buffer, length) : recv(buffer, length);
    if (result > 0) noteArrival();
    return result;
}

int Transport::safeSend(const unsigned char* buffer, int length) {
    int done = 0;
    int result = 0;
    while (done < length) {
        result = secure ? secureSend(buffer + done, length - done) : send(buffer + done, length - done);
        if (result <= 0) return result;
        done += result;
    }
    return result;
}

int Transport::readBuffered(unsigned char* buffer, int length) {
    if (!receivesStream()) return safeRead(buffer, length);
    int done = 0;
    for (;;) {
        const size_t held = rxStashEnd - rxStashStart;
        const size_t take = held < size_t(length - done) ? held : size_t(length - done);
        if (take > 0) std::memcpy(buffer + done, rxStash.data() + rxStashStart, take);
        rxStashStart += take;
        done += int(take);
        if (done == length) return length;
        // What is left is large: straight into place. Else one receive takes whatever is there.
        if (size_t(length - done) >= rxStashBytes) return safeRead(buffer + done, length - done);
        if (rxStash.empty()) rxStash.resize(rxStashBytes);
        rxStashStart = rxStashEnd = 0;
        int result;
        do {
            if (rxStopRequested()) return 0;
            result = secure ? secureRecv(rxStash.data(), int(rxStashBytes))
                            : recvAvailable(rxStash.data(), int(rxStashBytes));
        } while (result < 0 && errno == EAGAIN);
        if (result <= 0) return result;
        noteArrival();
        rxStashEnd = size_t(result);
    }
}

void Transport::setOversizeRule(uint8_t type, uint32_t maxDataLen, OversizeHandler handler) {
    oversize = OversizeRule{type, maxDataLen, std::move(handler)};
}

MSG_HEADER* Transport::readMsg() {
    for (;;) {
        unsigned char prefixBytes[FramePrefix::size];
        errno = 0;
        int result = readBuffered(prefixBytes, FramePrefix::size);
        if (rxStopRequested()) return nullptr;
        if (result <= 0) {
            logReadFailure(result, errno, true);
            return nullptr;
        }
        const FramePrefix prefix = FrameReader::parsePrefix(prefixBytes);
        if (FrameReader::checkPrefix(prefix) != FrameStatus::Ok) {
            wxLogError("Data stream corruption, compressedSize=%u, uncompressedSize=%u", prefix.compressedSize,
                       prefix.uncompressedSize);
            return nullptr;
        }
        unsigned char head[Message::headerSize];
        int headBytes = 0;
        bool failed = false;
        if (leaveBehindByHeader(prefix, head, &headBytes, &failed)) continue;
        if (failed) return nullptr;
        errno = 0;
        result = readBody(prefix, head, headBytes);
        if (rxStopRequested()) return nullptr;
        if (result <= 0) {
            logReadFailure(result, errno, false);
            return nullptr;
        }
        FrameStatus status = FrameStatus::Ok;
        int lz4Result = 0;
        MSG_HEADER* message = reader.decode(prefix, &status, &lz4Result);
        if (status == FrameStatus::DecompressError)
            wxLogError("Message decompression error (%d:%d:%d)", int(prefix.uncompressedSize), int(prefix.compressedSize),
                       lz4Result);
        else if (!message)
            wxLogError("Data stream corruption, compressedSize=%u, uncompressedSize=%u", prefix.compressedSize,
                       prefix.uncompressedSize);
        if (message && leaveBehindDecoded(message)) continue;
        return message;
    }
}

int Transport::readBody(const FramePrefix& prefix, const unsigned char* first, int head) {
    unsigned char* body = reader.bodyBuffer(prefix);
    if (head > 0) std::memcpy(body, first, size_t(head));
    return readBuffered(body + head, int(prefix.bodyLength()) - head);
}

bool Transport::leaveBehindByHeader(const FramePrefix& prefix, unsigned char* first, int* head, bool* failed) {
    *head = 0;
    *failed = false;
    if (!oversize.handler || !receivesStream() || prefix.compressedSize != 0 ||
        prefix.uncompressedSize <= Message::headerSize + uint64_t(oversize.maxDataLen)) {
        return false;
    }
    errno = 0;
    const int result = readBuffered(first, int(Message::headerSize));
    if (rxStopRequested() || result <= 0) {
        if (!rxStopRequested()) logReadFailure(result, errno, false);
        *failed = true;
        return false;
    }
    *head = int(Message::headerSize);
    MSG_HEADER header;
    std::memcpy(&header, first, sizeof header);
    // A header that disagrees with its frame is read on and reported as corrupt by the decoder.
    if (header.type != oversize.type || header.dataLen <= oversize.maxDataLen ||
        Message::headerSize + uint64_t(header.dataLen) != prefix.uncompressedSize) {
        return false;
    }
    // Told at once: what follows is only read to keep the stream's place.
    oversize.handler(header.type, header.dataLen);
    if (!dropBytes(header.dataLen)) *failed = true;
    return !*failed;
}

bool Transport::dropBytes(uint64_t length) {
    std::vector<unsigned char> scratch(size_t(std::min<uint64_t>(length, rxStashBytes)));
    while (length > 0) {
        const int piece = int(std::min<uint64_t>(length, scratch.size()));
        errno = 0;
        const int result = readBuffered(scratch.data(), piece);
        if (rxStopRequested()) return false;
        if (result <= 0) {
            logReadFailure(result, errno, false);
            return false;
        }
        length -= uint64_t(piece);
    }
    return true;
}

bool Transport::leaveBehindDecoded(MSG_HEADER* message) {
    if (!oversize.handler || message->type != oversize.type || message->dataLen <= oversize.maxDataLen) return false;
    const uint32_t dataLen = message->dataLen;
    Message::release(message);
    oversize.handler(oversize.type, dataLen);
    return true;
}

bool Transport::sendMsg(MSG_HEADER* message, std::vector<unsigned char>* frameBuffer) {
    uint32_t frameLength = 0;
    if (!encodeOrRefuse(message, frameBuffer, &frameLength) || !sendFrames(frameBuffer->data(), frameLength))
        return false;
    Message::release(message);
    return true;
}

bool Transport::sendMsgs(const std::vector<MSG_HEADER*>* messages, std::vector<unsigned char>* frameBuffer,
                         std::vector<unsigned char>* batchBuffer) {
    if (messages->size() == 1 || !receivesStream()) return sendEachFrame(messages, frameBuffer);
    batchBuffer->clear();
    for (const MSG_HEADER* message : *messages) {
        uint32_t frameLength = 0;
        if (!encodeOrRefuse(message, frameBuffer, &frameLength)) return false;
        batchBuffer->insert(batchBuffer->end(), frameBuffer->begin(), frameBuffer->begin() + frameLength);
    }
    return batchBuffer->empty() || sendFrames(batchBuffer->data(), batchBuffer->size());
}

bool Transport::sendEachFrame(const std::vector<MSG_HEADER*>* messages, std::vector<unsigned char>* frameBuffer) {
    for (const MSG_HEADER* message : *messages) {
        uint32_t frameLength = 0;
        if (!encodeOrRefuse(message, frameBuffer, &frameLength) || !sendFrames(frameBuffer->data(), frameLength))
            return false;
    }
    return true;
}

bool Transport::encodeOrRefuse(const MSG_HEADER* message, std::vector<unsigned char>* frameBuffer,
                               uint32_t* frameLength) {
    // A negative limit (the settings store what was typed) compresses every body, like 0.
    const uint32_t limit = compressionLimit < 0 ? 0u : uint32_t(compressionLimit);
    if (writer.encode(message, limit, frameBuffer, frameLength)) return true;
    if (connection) connection->error = true;
    wxLogError("Msg too big (%u bytes) to send!", unsigned(Message::totalSize(message)));
    return false;
}

bool Transport::sendFrames(const unsigned char* bytes, size_t length) {
    errno = 0;
    const int result = safeSend(bytes, int(length));
    if (result > 0) return true;
    logSendFailure(result, errno);
    return false;
}

void Transport::logReadFailure(int result, int error, bool prefix) {
    if (connection && connection->txDone) return;
    const int id = connectionIdForLog();
    if (result == 0) wxLogMessage("Connection %d remotely disconnected gracefully (rx)", id);
    else if (error == 0) wxLogMessage("Connection %d closed (rx)", id);
    else if (error == EINTR) wxLogMessage("Connection %d socket closed (rx)", id);
    else if (error == ECONNRESET) wxLogMessage("Connection %d remotely disconnected abruptly (rx)", id);
    else if (prefix)
        wxLogMessage("Connection %d receiving msg size didnt complete due to error %d, %s", id,
                     secure ? getSecureError(result) : error, wxString::FromUTF8(std::strerror(error)));
    else
        wxLogMessage("Connection %d receiving msg data didnt complete due to error %d, %s", id,
                     secure ? getSecureError(result) : error, wxString::FromUTF8(std::strerror(error)));
}

void Transport::logSendFailure(int result, int error) {
    if (connection && connection->rxDone) return;
    const int id = connectionIdForLog();
    if (result == 0) wxLogMessage("Connection %d remotely disconnected gracefully (tx)", id);
    else if (error == 0) wxLogMessage("Connection %d closed (tx)", id);
    else if (error == EINTR) wxLogMessage("Connection %d socket closed (tx)", id);
    else if (error == ECONNRESET) wxLogMessage("Connection %d remotely disconnected abruptly (tx)", id);
    else {
        const int shown = secure ? getSecureError(result) : error;
        wxLogMessage("Connection %d sending msg didnt complete due to error %d, %s", id, shown,
                     wxString::FromUTF8(std::strerror(error)));
    }
}
