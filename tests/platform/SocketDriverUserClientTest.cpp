// The stand-in driver's socket as hostile or broken peers use it: a driver that never answers open or login, a
// socket bound by another user first, a driver that closes in the middle of a message. Each call ends in
// bounded time with an error; none waits for good.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/SocketDriverUserClient.h"
#include "support/ChildProcess.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) return -1;
    return fd;
}

// A driver end that accepts one connection and hands it to `serve`.
class FakeDriver {
public:
    explicit FakeDriver(const std::string& path) : listener_(listenAt(path)) {}
    ~FakeDriver() {
        if (thread_.joinable()) thread_.join();
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    template <class Serve>
    void serve(Serve serve) {
        thread_ = std::thread([this, serve] {
            peer_ = accept(listener_, nullptr, nullptr);
            if (peer_ >= 0) serve(peer_);
        });
    }

private:
    int listener_;
    int peer_ = -1;
    std::thread thread_;
};

// A client opened on a driver end that only accepts: the test reads and writes that end itself.
struct OpenedChannel {
    OpenedChannel() : driver(dir.file("drv.sock")), client(dir.file("drv.sock")) {
        EXPECT_TRUE(driver.ok());
        driver.serve([this](int fd) { driverEnd = fd; });
        EXPECT_EQ(client.openService("qvhcd").step, DriverUserClient::OpenStep::Ok);
        while (driverEnd.load() < 0) std::this_thread::yield();
    }
    testsupport::TempDir dir;
    FakeDriver driver;
    std::atomic<int> driverEnd{-1};
    SocketDriverUserClient client;
};
}  // namespace

TEST(SocketDriverUserClient, ASilentDriverFailsOpenAndLoginInBoundedTime) {
    testsupport::TempDir dir;
    FakeDriver driver(dir.file("drv.sock"));
    ASSERT_TRUE(driver.ok());
    driver.serve([](int) {});  // accepts, reads nothing, answers nothing
    SocketDriverUserClient client(dir.file("drv.sock"));
    ASSERT_EQ(client.openService("qvhcd").step, DriverUserClient::OpenStep::Ok);
    for (uint32_t selector : {DRIVER_OPEN, DRIVER_LOGIN}) {
        const auto start = Clock::now();
        EXPECT_EQ(client.callMethod(selector, nullptr), DRIVER_TIMEOUT);
        EXPECT_LT(Clock::now() - start, 10s);
    }
}

// A listener that never accepts, its backlog full: the open fails at once instead of waiting for room.
TEST(SocketDriverUserClient, AListenerThatNeverAcceptsFailsTheOpen) {
    testsupport::TempDir dir;
    const int listener = listenAt(dir.file("drv.sock"));
    ASSERT_GE(listener, 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {  // fill the backlog with connections nobody accepts
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, dir.file("drv.sock").c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_LT(queued.size(), 64u) << "the backlog never filled";
    SocketDriverUserClient client(dir.file("drv.sock"));
    std::thread opener([&] { EXPECT_NE(client.openService("qvhcd").step, DriverUserClient::OpenStep::Ok); });
    opener.join();  // a blocking connect would never return here
    EXPECT_FALSE(client.isOpen());
    for (int fd : queued) close(fd);
    close(listener);
}

TEST(SocketDriverUserClient, ADriverClosingMidMessageEndsTheReceive) {
    testsupport::TempDir dir;
    FakeDriver driver(dir.file("drv.sock"));
    ASSERT_TRUE(driver.ok());
    driver.serve([](int fd) {
        unsigned char head[33] = {13};
        head[29] = 100;  // 100 data bytes announced, 10 sent
        unsigned char some[10] = {};
        send(fd, head, sizeof head, MSG_NOSIGNAL);
        send(fd, some, sizeof some, MSG_NOSIGNAL);
        shutdown(fd, SHUT_RDWR);
    });
    SocketDriverUserClient client(dir.file("drv.sock"));
    ASSERT_EQ(client.openService("qvhcd").step, DriverUserClient::OpenStep::Ok);
    std::vector<unsigned char> buffer(4096);
    const DriverBufferRecord record = DriverBufferRecord::of(buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(client.callMethod(DRIVER_RX_MESSAGE, &record), DRIVER_NO_DEVICE);
}

// Another local user binds the driver's socket path first: the program does not talk to it.
TEST(SocketDriverUserClient, ADriverSocketOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testsupport::TempDir dir;
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = shared + "/drv.sock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = listenAt(path);
        if (fd < 0) _exit(3);
        (void)!write(ready[1], "r", 1);
        const int peer = accept(fd, nullptr, nullptr);
        unsigned char call[8];
        (void)!read(peer, call, sizeof call);
        (void)!write(peer, "\0\0\0\0", 4);  // would answer success
        sleep(5);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's driver did not start";
    close(ready[0]);
    SocketDriverUserClient client(path);
    const DriverUserClient::OpenResult opened = client.openService("qvhcd");
    EXPECT_EQ(opened.step, DriverUserClient::OpenStep::Open);
    EXPECT_EQ(opened.error, DRIVER_NOT_PRIVILEGED);
    EXPECT_FALSE(client.isOpen());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// The event loop's receive never waits: a message that has partly arrived is kept until the rest comes, one too
// long for the buffer is reported and skipped as its bytes come, and the stream stays in step.
TEST(SocketDriverUserClient, ReceiveNowKeepsAPartMessageAndSkipsAnOverlongOne) {
    OpenedChannel channel;
    SocketDriverUserClient& client = channel.client;
    std::atomic<int>& driverEnd = channel.driverEnd;
    ASSERT_GE(client.loopSocket(), 0);
    const auto message = [](unsigned char type, uint32_t dataLen) {
        std::vector<unsigned char> bytes(33 + dataLen, type);
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<unsigned char>(dataLen >> (8 * i));
        return bytes;
    };
    const auto sendAll = [&](const std::vector<unsigned char>& bytes, size_t from, size_t to) {
        ASSERT_EQ(send(driverEnd.load(), bytes.data() + from, to - from, MSG_NOSIGNAL), ssize_t(to - from));
    };
    std::vector<unsigned char> buffer(4096);
    const DriverBufferRecord record = DriverBufferRecord::of(buffer.data(), uint32_t(buffer.size()));
    // Receives until the driver's bytes so far are taken: the last answer that is not NOT_READY, or NOT_READY.
    const auto receive = [&] {
        for (;;) {
            pollfd entry{client.loopSocket(), POLLIN, 0};
            const int32_t rc = client.receiveNow(&record);
            if (rc != DRIVER_NOT_READY || poll(&entry, 1, 0) == 0) return rc;
        }
    };
    EXPECT_EQ(client.receiveNow(&record), DRIVER_NOT_READY);
    const std::vector<unsigned char> first = message(21, 3000);
    sendAll(first, 0, 1000);
    EXPECT_EQ(receive(), DRIVER_NOT_READY);
    sendAll(first, 1000, first.size());
    ASSERT_EQ(receive(), DRIVER_SUCCESS);
    EXPECT_EQ(buffer[0], 21);
    EXPECT_EQ(buffer[32 + 3000], 21);
    const std::vector<unsigned char> overlong = message(22, 10000);
    sendAll(overlong, 0, 5000);
    EXPECT_EQ(receive(), DRIVER_OVERRUN);
    EXPECT_EQ(receive(), DRIVER_NOT_READY);
    const std::vector<unsigned char> last = message(23, 10);
    std::vector<unsigned char> rest(overlong.begin() + 5000, overlong.end());
    rest.insert(rest.end(), last.begin(), last.end());
    sendAll(rest, 0, rest.size());
    ASSERT_EQ(receive(), DRIVER_SUCCESS);
    EXPECT_EQ(buffer[0], 23);
    EXPECT_EQ(client.receiveNow(&record), DRIVER_NOT_READY);
    shutdown(driverEnd.load(), SHUT_RDWR);
    pollfd entry{client.loopSocket(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1);
    EXPECT_EQ(client.receiveNow(&record), DRIVER_NO_DEVICE);
}

// A large message that has not arrived whole goes from the socket into the block its receiver gives, not through
// the stash and the receive buffer: of its bytes at most the stash's first read is copied, and the receive buffer
// keeps what it held; the small messages around it still come through the buffer.
struct LargeReceiveCase {
    const char* name;
    uint32_t dataLen;
    size_t piece;  // the driver sends in pieces of this size
};
static void PrintTo(const LargeReceiveCase& c, std::ostream* out) { *out << c.name; }

class SocketDriverUserClientLarge : public testing::TestWithParam<LargeReceiveCase> {};

TEST_P(SocketDriverUserClientLarge, ALargeMessageIsReceivedIntoItsBlockCopiedAtMostOnce) {
    struct VectorBlocks : DriverReceiveBlocks {
        std::vector<unsigned char> block;
        int filled = 0;
        unsigned char* blockFor(size_t bytes) override {
            block.assign(bytes, 0);
            return block.data();
        }
        void blockFilled() override { ++filled; }
    } blocks;
    OpenedChannel channel;
    SocketDriverUserClient& client = channel.client;
    client.receiveLargeInto(&blocks);
    const auto message = [](unsigned char type, uint32_t dataLen) {
        std::vector<unsigned char> bytes(33 + dataLen, type);
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<unsigned char>(dataLen >> (8 * i));
        for (size_t i = 33; i < bytes.size(); i += 4093) bytes[i] = static_cast<unsigned char>(i >> 12);
        return bytes;
    };
    const std::vector<unsigned char> first = message(1, 100), large = message(2, GetParam().dataLen),
                                     last = message(3, 200);
    std::vector<unsigned char> stream(first);
    stream.insert(stream.end(), large.begin(), large.end());
    stream.insert(stream.end(), last.begin(), last.end());
    std::thread driver([&, fd = channel.driverEnd.load()] {
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(GetParam().piece, stream.size() - at);
            ASSERT_EQ(send(fd, stream.data() + at, n, MSG_NOSIGNAL), ssize_t(n));
            at += n;
        }
    });
    std::vector<unsigned char> buffer(33 + 52428800);
    const DriverBufferRecord record = DriverBufferRecord::of(buffer.data(), uint32_t(buffer.size()));
    const auto receive = [&] {
        for (;;) {
            const int32_t rc = client.receiveNow(&record);
            if (rc != DRIVER_NOT_READY) return rc;
            pollfd entry{client.loopSocket(), POLLIN, 0};
            if (poll(&entry, 1, 30000) != 1) return rc;
        }
    };
    ASSERT_EQ(receive(), DRIVER_SUCCESS);
    EXPECT_EQ(0, memcmp(buffer.data(), first.data(), first.size()));
    ASSERT_EQ(receive(), DRIVER_SUCCESS);
    EXPECT_EQ(blocks.filled, 1);
    EXPECT_TRUE(blocks.block == large);
    EXPECT_EQ(0, memcmp(buffer.data(), first.data(), first.size()));  // untouched by the large one
    ASSERT_EQ(receive(), DRIVER_SUCCESS);
    EXPECT_EQ(0, memcmp(buffer.data(), last.data(), last.size()));
    EXPECT_EQ(blocks.filled, 1);
    driver.join();
    // The two small messages, and of the large one no more than one stash's read (64 KiB).
    EXPECT_LE(client.copiedBytes(), first.size() + last.size() + 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SocketDriverUserClientLarge,
    testing::Values(LargeReceiveCase{"Mb50In64KiBPieces", 50000000, 64 * 1024},
                    LargeReceiveCase{"MiB8InOddPieces", 8u << 20, 100003},
                    LargeReceiveCase{"MiB2SentWhole", 2u << 20, size_t(1) << 30}),
    [](const testing::TestParamInfo<LargeReceiveCase>& info) { return std::string(info.param.name); });

// The event loop's send never waits: what a full socket does not take of its messages is kept and goes out
// before the next message, so the driver reads every call whole and in order; while a rest is kept a second send is refused.
TEST(SocketDriverUserClient, SendNowKeepsTheRestAFullSocketLeftAndSendsItFirst) {
    OpenedChannel channel;
    SocketDriverUserClient& client = channel.client;
    std::atomic<int>& driverEnd = channel.driverEnd;
    constexpr uint32_t dataLen = 40000;
    const auto message = [](unsigned char type) {
        std::vector<unsigned char> bytes(33 + dataLen, type);
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<unsigned char>(dataLen >> (8 * i));
        return bytes;
    };
    // The driver reads nothing yet: sends are taken whole until one is taken only in part.
    std::vector<std::vector<unsigned char>> sent;
    int32_t rc = DRIVER_SUCCESS;
    while (rc == DRIVER_SUCCESS && sent.size() < 999) {
        DriverBufferRecord group[3];  // three calls per send: the socket may stop in any of them
        for (DriverBufferRecord& inPlace : group) {
            sent.push_back(message(static_cast<unsigned char>(sent.size() + 1)));
            inPlace = {reinterpret_cast<uintptr_t>(sent.back().data()), uint32_t(sent.back().size()), 0};
        }
        rc = client.sendNow(group, 3);
    }
    ASSERT_EQ(rc, DRIVER_PENDING);
    EXPECT_TRUE(client.sendPending());
    std::vector<unsigned char> refused = message(0xEE);
    const DriverBufferRecord refusedRecord = DriverBufferRecord::of(refused.data(), uint32_t(refused.size()));
    EXPECT_EQ(client.sendNow(&refusedRecord, 1), DRIVER_NOT_READY);
    // A waiting send (the transmit thread's) puts the rest out first.
    sent.push_back(message(0x7F));
    std::vector<unsigned char> last = sent.back();
    std::thread transmitter([&] {
        const DriverBufferRecord buffer = DriverBufferRecord::of(last.data(), uint32_t(last.size()));
        EXPECT_EQ(client.callMethod(DRIVER_TX_MESSAGE, &buffer), DRIVER_SUCCESS);
    });
    std::vector<unsigned char> stream;
    const size_t expected = sent.size() * (8 + 33 + dataLen);
    std::vector<unsigned char> chunk(65536);
    while (stream.size() < expected) {
        const ssize_t n = recv(driverEnd.load(), chunk.data(), chunk.size(), 0);
        ASSERT_GT(n, 0);
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + n);
    }
    transmitter.join();
    EXPECT_FALSE(client.sendPending());
    EXPECT_EQ(client.flushPending(), DRIVER_SUCCESS);
    ASSERT_EQ(stream.size(), expected);
    for (size_t i = 0; i < sent.size(); ++i) {
        const unsigned char* call = stream.data() + i * (8 + 33 + dataLen);
        EXPECT_EQ(call[0], DRIVER_TX_MESSAGE) << "call " << i;
        EXPECT_EQ(std::memcmp(call + 8, sent[i].data(), sent[i].size()), 0) << "call " << i;
    }
}
