#include "platform/SocketDriverUserClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/InstalledDriver.h"

namespace {

constexpr uint32_t headerSize = 33;    // a message's header
constexpr uint32_t dataLenOffset = 29; // where its dataLen lies

uint32_t readLe32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void writeLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The peer of a connected local socket runs as root or as this program's user: no other local user can stand
// in for the driver by binding its socket path first.
bool peerIsTrusted(int fd) {
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == 0 || peer.uid == getuid();
#else
    (void)fd;
    return true;
#endif
}

// Waits up to `timeout` for `fd` to become readable; false on time-out or error.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, left.count() > 0 ? int(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Sends the call record and its body with one system call where the socket takes them at once.
bool sendGathered(int fd, const unsigned char* head, size_t headLength, const unsigned char* body, size_t bodyLength) {
    iovec parts[2] = {{const_cast<unsigned char*>(head), headLength}, {const_cast<unsigned char*>(body), bodyLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodyLength > 0 ? 2 : 1;
    size_t left = headLength + bodyLength;
    while (left > 0) {
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        left -= static_cast<size_t>(n);
        size_t done = static_cast<size_t>(n);
        while (done > 0 && message.msg_iovlen > 0) {
            const size_t step = done < message.msg_iov->iov_len ? done : message.msg_iov->iov_len;
            message.msg_iov->iov_base = static_cast<unsigned char*>(message.msg_iov->iov_base) + step;
            message.msg_iov->iov_len -= step;
            done -= step;
            if (message.msg_iov->iov_len == 0) {
                ++message.msg_iov;
                --message.msg_iovlen;
            }
        }
    }
    return true;
}

// One receive of what has arrived, waiting for it first when nothing has. The wait is a poll for input:
// a receive blocked in the socket itself is also woken each time the driver takes one of our messages (the
// socket's write space), and would sleep again at the cost of one more context switch per message.
ssize_t receiveWhenReadable(int fd, unsigned char* into, size_t room) {
    const ssize_t n = recv(fd, into, room, MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, -1) < 0) return -1;  // EINTR: the caller tries again
    return recv(fd, into, room, 0);
}

}  // namespace

#ifndef __APPLE__
std::unique_ptr<DriverUserClient> DriverUserClient::createDefault() {
    return std::make_unique<SocketDriverUserClient>(std::string());
}
#endif

SocketDriverUserClient::SocketDriverUserClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}

SocketDriverUserClient::~SocketDriverUserClient() { closeService(); }

DriverUserClient::OpenResult SocketDriverUserClient::openService(const std::string& className) {
    OpenResult result;
    const std::string path = socketPath_.empty() ? InstalledDriver::standInSocketPath(className) : socketPath_;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (className.empty() || path.size() >= sizeof addr.sun_path) {
        result.step = OpenStep::Matching;
        result.error = DRIVER_BAD_ARGUMENT;
        return result;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Not blocking while connecting: a listener that never accepts (its backlog full) fails the open at once
    // instead of holding the caller.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        result.step = OpenStep::Open;
        result.error = DRIVER_ERROR;
        return result;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        result.step = OpenStep::NoService;  // no stand-in driver listens there
        result.error = DRIVER_NO_DEVICE;
        return result;
    }
    if (!peerIsTrusted(fd)) {
        close(fd);
        result.step = OpenStep::Open;
        result.error = DRIVER_NOT_PRIVILEGED;
        return result;
    }
    // A driver that stops reading fails a send after the limit instead of holding the sender for good.
    const timeval sendLimit{static_cast<time_t>(sendTimeout.count() / 1000),
                            static_cast<suseconds_t>(sendTimeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // Room for a large answer's bytes in a few sends instead of hundreds: on a busy machine each refill waits
    // for both processes to be scheduled, and a small answer behind it waits with it. The system may grant less.
    const int sendBuffer = int(sendBufferBytes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    interrupted_ = false;
    fd_ = fd;
    return result;
}

int32_t SocketDriverUserClient::callMethod(uint32_t selector, const DriverBufferRecord* record) {
    if (fd_.load() < 0) return DRIVER_NOT_OPEN;
    switch (selector) {
        case DRIVER_OPEN:
        case DRIVER_LOGIN: {
            const int32_t sent = sendCall(selector, nullptr, 0);
            return sent != DRIVER_SUCCESS ? sent : readStatus();
        }
        case DRIVER_CLOSE:
        case DRIVER_RELEASE_RX:
        case DRIVER_RELEASE_TX:
            return sendCall(selector, nullptr, 0);
        case DRIVER_PREPARE_RX:
        case DRIVER_PREPARE_TX: {
            if (!record || record->address == 0 || record->size < headerSize) return DRIVER_BAD_ARGUMENT;
            unsigned char size[4];
            writeLe32(size, record->size);
            return sendCall(selector, size, sizeof size);
        }
        case DRIVER_TX_MESSAGE:
            return sendMessage(record);
        case DRIVER_RX_MESSAGE:
            return receiveMessage(record);
        default:
            return DRIVER_BAD_ARGUMENT;
    }
}

int32_t SocketDriverUserClient::sendCall(uint32_t selector, const unsigned char* body, uint32_t length) {
    unsigned char head[8];
    writeLe32(head, selector);
    writeLe32(head + 4, length);
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int fd = fd_.load();
    if (!flushLocked(fd) || !sendGathered(fd, head, sizeof head, body, length)) return DRIVER_NO_DEVICE;
    return DRIVER_SUCCESS;
}

bool SocketDriverUserClient::flushLocked(int fd) {
    if (pending_.empty()) return true;
    const bool sent = sendGathered(fd, pending_.data(), pending_.size(), nullptr, 0);
    pending_.clear();  // sent, or the channel has failed: either way nothing more of it can go
    pendingBytes_ = 0;
    return sent;
}

int32_t SocketDriverUserClient::flushPending() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return flushLocked(fd_.load()) ? DRIVER_SUCCESS : DRIVER_NO_DEVICE;
}

int32_t SocketDriverUserClient::sendNow(const DriverBufferRecord* records, size_t count) {
    if (!records || count == 0 || count > maxSendNowMessages) return DRIVER_BAD_ARGUMENT;
    unsigned char heads[maxSendNowMessages][8];
    iovec parts[2 * maxSendNowMessages];
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        const DriverBufferRecord& record = records[i];
        if (record.address == 0 || record.size < headerSize) return DRIVER_BAD_ARGUMENT;
        auto* message = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(record.address));
        const uint64_t length = headerSize + uint64_t(readLe32(message + dataLenOffset));
        if (length > record.size) return DRIVER_OVERRUN;
        writeLe32(heads[i], DRIVER_TX_MESSAGE);
        writeLe32(heads[i] + 4, static_cast<uint32_t>(length));
        parts[2 * i] = {heads[i], sizeof heads[i]};
        parts[2 * i + 1] = {message, size_t(length)};
        total += sizeof heads[i] + size_t(length);
    }
    std::unique_lock<std::mutex> lock(sendMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !pending_.empty()) return DRIVER_NOT_READY;
    const int fd = fd_.load();
    if (fd < 0) return DRIVER_NOT_OPEN;
    msghdr call{};
    call.msg_iov = parts;
    call.msg_iovlen = 2 * count;
    ssize_t sent;
    do {
        sent = sendmsg(fd, &call, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return DRIVER_NO_DEVICE;
    size_t taken = sent < 0 ? 0 : size_t(sent);
    if (taken == total) return DRIVER_SUCCESS;
    // Kept in the order it goes: the rest of the part the socket stopped in, then every later part.
    pending_.reserve(total - taken);
    for (size_t i = 0; i < 2 * count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(parts[i].iov_base);
        const size_t skip = std::min(taken, parts[i].iov_len);
        taken -= skip;
        pending_.insert(pending_.end(), bytes + skip, bytes + parts[i].iov_len);
    }
    pendingBytes_ = pending_.size();
    return DRIVER_PENDING;
}

int32_t SocketDriverUserClient::readStatus() {
    unsigned char status[4];
    if (stashEnd_ - stashStart_ < sizeof status && !waitReadable(fd_.load(), statusTimeout)) return DRIVER_TIMEOUT;
    if (!readFully(status, sizeof status)) return DRIVER_NO_DEVICE;
    return static_cast<int32_t>(readLe32(status));
}

int32_t SocketDriverUserClient::sendMessage(const DriverBufferRecord* record) {
    if (!record || record->address == 0 || record->size < headerSize) return DRIVER_BAD_ARGUMENT;
    const auto* buffer = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(record->address));
    const uint64_t total = headerSize + uint64_t(readLe32(buffer + dataLenOffset));
    if (total > record->size) return DRIVER_OVERRUN;
    return sendCall(DRIVER_TX_MESSAGE, buffer, static_cast<uint32_t>(total));
}

int32_t SocketDriverUserClient::receiveMessage(const DriverBufferRecord* record) {
    if (!record || record->address == 0 || record->size < headerSize) return DRIVER_BAD_ARGUMENT;
    auto* buffer = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(record->address));
    if (!readFully(buffer, headerSize)) return interrupted_ ? DRIVER_ABORTED : DRIVER_NO_DEVICE;
    const uint32_t dataLen = readLe32(buffer + dataLenOffset);
    if (uint64_t(dataLen) > record->size - headerSize) {
        // Too long for the buffer: skip its bytes so the stream stays in step, and report the overrun.
        memset(buffer, 0, headerSize);
        return discard(dataLen) ? DRIVER_OVERRUN : DRIVER_NO_DEVICE;
    }
    if (!readFully(buffer + headerSize, dataLen)) return interrupted_ ? DRIVER_ABORTED : DRIVER_NO_DEVICE;
    return DRIVER_SUCCESS;
}

bool SocketDriverUserClient::readFully(unsigned char* into, size_t length) {
    const int fd = fd_.load();
    for (;;) {
        const size_t held = stashEnd_ - stashStart_;
        const size_t take = held < length ? held : length;
        if (take > 0) memcpy(into, stash_.data() + stashStart_, take);
        stashStart_ += take;
        into += take;
        length -= take;
        if (length == 0) return true;
        // A large rest goes straight into place; else one receive takes whatever the driver has sent.
        unsigned char* target = into;
        size_t room = length;
        if (length < stashBytes) {
            if (stash_.empty()) stash_.resize(stashBytes);
            stashStart_ = stashEnd_ = 0;
            target = stash_.data();
            room = stashBytes;
        }
        if (interrupted_) return false;
        const ssize_t n = receiveWhenReadable(fd, target, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (target == into) {
            into += n;
            length -= static_cast<size_t>(n);
            if (length == 0) return true;
        } else {
            stashEnd_ = static_cast<size_t>(n);
        }
    }
}

void SocketDriverUserClient::stashRoom(size_t want) {
    if (stashStart_ == stashEnd_) stashStart_ = stashEnd_ = 0;
    if (stash_.size() < stashBytes) stash_.resize(stashBytes);
    if (stash_.size() - stashEnd_ >= want) return;
    if (stashStart_ > 0) {
        memmove(stash_.data(), stash_.data() + stashStart_, stashEnd_ - stashStart_);
        copiedBytes_ += stashEnd_ - stashStart_;
        stashEnd_ -= stashStart_;
        stashStart_ = 0;
    }
    if (stash_.size() - stashEnd_ < want) stash_.resize(stashEnd_ + want);
}

int32_t SocketDriverUserClient::receiveNow(const DriverBufferRecord* record) {
    if (!record || record->address == 0 || record->size < headerSize) return DRIVER_BAD_ARGUMENT;
    auto* buffer = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(record->address));
    const int fd = fd_.load();
    if (fd < 0) return DRIVER_NOT_OPEN;
    if (block_) return receiveIntoBlock(fd);
    for (;;) {
        const size_t skip = size_t(std::min<uint64_t>(skipRemaining_, stashEnd_ - stashStart_));
        stashStart_ += skip;
        skipRemaining_ -= skip;
        const size_t held = stashEnd_ - stashStart_;
        size_t want = held < headerSize ? headerSize - held : 1;
        if (skipRemaining_ == 0 && held >= headerSize) {
            const uint32_t dataLen = readLe32(stash_.data() + stashStart_ + dataLenOffset);
            if (uint64_t(dataLen) > record->size - headerSize) {
                // Too long for the buffer: its bytes are skipped as they come, so the stream stays in step.
                memset(buffer, 0, headerSize);
                stashStart_ += headerSize;
                skipRemaining_ = dataLen;
                return DRIVER_OVERRUN;
            }
            const size_t total = headerSize + size_t(dataLen);
            if (held >= total) {
                memcpy(buffer, stash_.data() + stashStart_, total);
                copiedBytes_ += total;
                stashStart_ += total;
                return DRIVER_SUCCESS;
            }
            unsigned char* block = total > stashBytes && blocks_ ? blocks_->blockFor(total) : nullptr;
            if (block) {
                // The stash holds only the start of this message (it ends where the stash does): the rest goes
                // straight into place.
                memcpy(block, stash_.data() + stashStart_, held);
                copiedBytes_ += held;
                stashStart_ = stashEnd_ = 0;
                block_ = block;
                blockHave_ = held;
                blockTotal_ = total;
                return receiveIntoBlock(fd);
            }
            want = total - held;
        }
        if (interrupted_) return DRIVER_ABORTED;
        stashRoom(want);
        const ssize_t n = recv(fd, stash_.data() + stashEnd_, stash_.size() - stashEnd_, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return DRIVER_NOT_READY;
        if (n <= 0) return interrupted_ ? DRIVER_ABORTED : DRIVER_NO_DEVICE;
        stashEnd_ += size_t(n);
    }
}

int32_t SocketDriverUserClient::receiveIntoBlock(int fd) {
    while (blockHave_ < blockTotal_) {
        if (interrupted_) return DRIVER_ABORTED;
        const ssize_t n = recv(fd, block_ + blockHave_, blockTotal_ - blockHave_, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return DRIVER_NOT_READY;
        if (n <= 0) return interrupted_ ? DRIVER_ABORTED : DRIVER_NO_DEVICE;
        blockHave_ += size_t(n);
    }
    block_ = nullptr;
    blockHave_ = blockTotal_ = 0;
    blocks_->blockFilled();
    return DRIVER_SUCCESS;
}

bool SocketDriverUserClient::discard(uint64_t length) {
    std::vector<unsigned char> sink(64 * 1024);
    while (length > 0) {
        const size_t chunk = length < sink.size() ? static_cast<size_t>(length) : sink.size();
        if (!readFully(sink.data(), chunk)) return false;
        length -= chunk;
    }
    return true;
}

void SocketDriverUserClient::interruptReceive() {
    interrupted_ = true;
    const int fd = fd_.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void SocketDriverUserClient::closeService() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) close(fd);
    stashStart_ = stashEnd_ = 0;
    skipRemaining_ = 0;
    block_ = nullptr;  // the provider still owns it
    blockHave_ = blockTotal_ = 0;
    blocks_ = nullptr;
    std::lock_guard<std::mutex> lock(sendMutex_);
    pending_.clear();
    pendingBytes_ = 0;
}
