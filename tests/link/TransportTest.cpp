// Transport framing over real loopback sockets, and the TCP transport's connect.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "link/LargeBlockPool.h"
#include "link/MessageFields.h"
#include "link/TCPTransport.h"
#include "link/TurnRules.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"

namespace {
// A transport on the accepted end of a loopback pair; `peer` is the raw other end.
struct TransportPair {
    TransportPair() {
        EXPECT_TRUE(LoopbackSockets::connectedPair(&peer, &accepted));
        transport = std::make_unique<TCPTransport>(accepted, &app, "127.0.0.1", 7575, false);
        flags.connectionId = 42;
        transport->setConnection(&flags);
    }
    ~TransportPair() {
        transport->shutdown();
        transport->freeBuffers();
        if (peer >= 0) close(peer);
    }
    void writeRaw(const std::vector<unsigned char>& bytes) { ASSERT_TRUE(LoopbackSockets::writeAll(peer, bytes.data(), bytes.size())); }

    FakeApplication app;
    LinkFlags flags;
    int peer = -1, accepted = -1;
    std::unique_ptr<TCPTransport> transport;
};

std::vector<unsigned char> prefix(uint32_t compressedSize, uint32_t uncompressedSize) {
    std::vector<unsigned char> bytes(8);
    MessageFields::writeU32(bytes.data(), compressedSize);
    MessageFields::writeU32(bytes.data() + 4, uncompressedSize);
    return bytes;
}

MessagePtr filledMessage(uint32_t total) {
    MessagePtr message = Message::allocate(MSG_CTRL_TRANSFER, total - 33);
    std::memset(Message::data(message), 'q', total - 33);
    return message;
}
}  // namespace

TEST(TransportTest, MessagesTravelBothWaysRawAndCompressed) {
    TransportPair pair;
    auto other = std::make_unique<TCPTransport>(pair.peer, &pair.app, "127.0.0.1", 1, false);
    pair.peer = -1;  // owned by `other` now
    std::vector<unsigned char> frameBuffer;
    for (uint32_t total : {33u, 384u, 385u, 70000u}) {
        ASSERT_TRUE(other->sendMsg(filledMessage(total), &frameBuffer));
        MessagePtr received(pair.transport->readMsg());
        ASSERT_TRUE(received);
        EXPECT_EQ(Message::totalSize(received.get()), total);
        if (total > 33) {
            EXPECT_EQ(Message::data(received.get())[total - 34], 'q');
        }
    }
    EXPECT_EQ(pair.transport->getIPAsString(), "127.0.0.1");
    other->shutdown();
}

// The compression threshold is compared as an unsigned number: a negative one is larger than any message, so
// nothing is compressed; 0 offers every message to LZ4. A 200-byte message of one repeated byte shrinks.
TEST(TransportTest, ANegativeCompressionLimitCompressesNothing) {
    struct Case {
        const char* name;
        long limit;
        bool compressed;
    };
    const Case cases[] = {
        {"minusOne", -1, false}, {"minusFive", -5, false}, {"lowestInt", INT32_MIN, false},
        {"zero", 0, true},       {"one", 1, true},         {"justBelowTheMessage", 199, true},
        {"theMessage", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication app;
        app.set("/Transport/CompressionLimit", c.limit);
        int raw = -1, sending = -1;
        ASSERT_TRUE(LoopbackSockets::connectedPair(&raw, &sending));
        TCPTransport transport(sending, &app, "127.0.0.1", 7575, false);
        std::vector<unsigned char> frameBuffer;
        ASSERT_TRUE(transport.sendMsg(filledMessage(200), &frameBuffer));
        unsigned char prefixBytes[8] = {0};
        ASSERT_EQ(recv(raw, prefixBytes, sizeof prefixBytes, MSG_WAITALL), ssize_t(sizeof prefixBytes));
        EXPECT_EQ(MessageFields::readU32(prefixBytes) > 0, c.compressed);
        EXPECT_EQ(MessageFields::readU32(prefixBytes + 4), 200u);
        transport.shutdown();
        transport.freeBuffers();
        close(raw);
    }
}

TEST(TransportTest, FrameLimitIsExactAndTooBigLeavesTheMessageWithTheCaller) {
    TransportPair pair;
    auto sender = std::make_unique<TCPTransport>(pair.peer, &pair.app, "127.0.0.1", 1, false);
    LinkFlags senderFlags;
    sender->setConnection(&senderFlags);
    pair.peer = -1;
    LogCapture log;
    std::vector<unsigned char> frameBuffer;
    MessagePtr tooBig = filledMessage(FrameReader::maxFrameSize + 1);
    EXPECT_FALSE(sender->sendMsg(std::move(tooBig), &frameBuffer));
    EXPECT_TRUE(senderFlags.error);
    EXPECT_TRUE(log.contains("Msg too big (52428801 bytes) to send!"));
    EXPECT_TRUE(tooBig);  // still ours

    MessagePtr received;
    std::thread reader([&] { received = pair.transport->readMsg(); });
    EXPECT_TRUE(sender->sendMsg(filledMessage(FrameReader::maxFrameSize), &frameBuffer));
    reader.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(Message::totalSize(received.get()), FrameReader::maxFrameSize);
    sender->shutdown();
}

struct BadStreamCase {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* logText;
};
static void PrintTo(const BadStreamCase& c, std::ostream* out) { *out << c.name; }

class BadStreams : public ::testing::TestWithParam<BadStreamCase> {};

TEST_P(BadStreams, EndTheReadCleanlyWithTheirLogLine) {
    const BadStreamCase& c = GetParam();
    TransportPair pair;
    LogCapture log;
    pair.writeRaw(c.bytes);
    shutdown(pair.peer, SHUT_WR);  // a truncated frame then ends the stream
    EXPECT_EQ(pair.transport->readMsg(), nullptr);
    EXPECT_TRUE(log.contains(c.logText)) << c.logText;
}

INSTANTIATE_TEST_SUITE_P(
    BadPrefixes, BadStreams,
    ::testing::Values(
        BadStreamCase{"claimsOverLimit", prefix(52428801, 40), "Data stream corruption, compressedSize=52428801, uncompressedSize=40"},
        BadStreamCase{"uncompressedOverLimit", prefix(0, 52428801), "Data stream corruption, compressedSize=0, uncompressedSize=52428801"},
        BadStreamCase{"bothZero", prefix(0, 0), "Data stream corruption, compressedSize=0, uncompressedSize=0"},
        BadStreamCase{"sizesDisagree", [] {
                          auto bytes = prefix(0, 40);
                          std::vector<unsigned char> body(40, 0);
                          MessageFields::writeU32(body.data() + 29, 500);
                          bytes.insert(bytes.end(), body.begin(), body.end());
                          return bytes;
                      }(), "Data stream corruption, compressedSize=0, uncompressedSize=40"},
        BadStreamCase{"lz4Garbage", [] {
                          auto bytes = prefix(16, 100);
                          bytes.insert(bytes.end(), 16, 0xFF);
                          return bytes;
                      }(), "Message decompression error (100:16:"},
        BadStreamCase{"truncatedPrefix", {1, 0, 0}, "Connection 42 remotely disconnected gracefully (rx)"},
        BadStreamCase{"truncatedBody", [] {
                          auto bytes = prefix(0, 100);
                          bytes.insert(bytes.end(), 50, 0);
                          return bytes;
                      }(), "Connection 42 remotely disconnected gracefully (rx)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size rule: messages over the size it gives their header are left behind (a notice of the header in
// their place), the rest pass.
namespace {
constexpr uint8_t kRuledType = MSG_SERVER_ADMIN_REQUEST_ACK;
constexpr uint32_t kRuledMax = 100000;

// One type over kRuledMax is left behind; every other type may be as large as the format allows.
uint32_t ruledSize(const MSG_HEADER& header) { return header.type == kRuledType ? kRuledMax : FrameReader::maxFrameSize; }

struct OversizeCase {
    const char* name;
    uint8_t type;
    uint32_t dataLen;
    bool compressed;  // sent through a transport that compresses (the body is compressible)
    bool leftBehind;
};
void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.name; }

class OversizeRule : public ::testing::TestWithParam<OversizeCase> {};

// Each case: the message, then a small one; the reader gives the notice of the first when it is left behind.
TEST_P(OversizeRule, LeavesOnlyMessagesOverTheirSizeBehindAndReadsOn) {
    const OversizeCase& c = GetParam();
    TransportPair pair;
    pair.transport->setSizeRule(ruledSize);
    auto sender = std::make_unique<TCPTransport>(pair.peer, &pair.app, "127.0.0.1", 1, false);
    pair.peer = -1;
    MessagePtr message = Message::allocate(c.type, c.dataLen);
    if (!c.compressed) {
        uint32_t noise = 2463534242u;  // bytes LZ4 cannot shrink, so the frame goes raw
        for (uint32_t i = 0; i < c.dataLen; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            Message::data(message)[i] = static_cast<unsigned char>(noise);
        }
    }
    ReceivedItem first, second;
    std::thread reader([&] {
        first = pair.transport->readItem();
        second = pair.transport->readItem();
    });
    std::vector<unsigned char> frameBuffer;
    ASSERT_TRUE(sender->sendMsg(std::move(message), &frameBuffer));
    ASSERT_TRUE(sender->sendMsg(filledMessage(40), &frameBuffer));
    reader.join();
    ASSERT_TRUE(first.message && second.message);
    EXPECT_EQ(first.isLeftBehind(), c.leftBehind);
    const uint8_t type = first.message->type;
    EXPECT_EQ(type, c.type);
    const uint32_t dataLen = c.leftBehind ? first.announced : uint32_t(first.message->dataLen);
    EXPECT_EQ(dataLen, c.dataLen);
    EXPECT_FALSE(second.isLeftBehind());
    EXPECT_EQ(Message::totalSize(second.message), 40u);
    first.release();
    second.release();
    sender->shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    MessageSizes, OversizeRule,
    ::testing::Values(OversizeCase{"rawOverTheSize", kRuledType, kRuledMax + 1, false, true},
                      OversizeCase{"compressedOverTheSize", kRuledType, 4 * kRuledMax, true, true},
                      OversizeCase{"rawAtTheSize", kRuledType, kRuledMax, false, false},
                      OversizeCase{"otherTypeOverTheSize", MSG_CTRL_TRANSFER, 4 * kRuledMax, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace

// A message over the size is refused from its header, before the rest of it has even been sent; the rest is
// then read past, and every piece of it counts as the link's life.
TEST(TransportTest, OversizedMessageIsToldFromItsHeaderAndItsBytesCountAsArrivals) {
    TransportPair pair;
    pair.transport->setSizeRule(ruledSize);
    const uint32_t dataLen = 8 * kRuledMax;
    MSG_HEADER header{};
    header.type = kRuledType;
    header.dataLen = dataLen;
    std::vector<unsigned char> head = prefix(0, Message::headerSize + dataLen);
    const auto* headerBytes = reinterpret_cast<const unsigned char*>(&header);
    head.insert(head.end(), headerBytes, headerBytes + sizeof header);

    std::promise<uint32_t> told;
    MessagePtr next;
    std::thread reader([&] {
        ReceivedItem notice = pair.transport->readItem();
        told.set_value(notice.isLeftBehind() ? notice.announced : 0);
        notice.release();
        next = pair.transport->readMsg();
    });
    pair.writeRaw(head);
    std::future<uint32_t> toldSize = told.get_future();
    ASSERT_EQ(toldSize.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(toldSize.get(), dataLen);
    const auto afterHeader = pair.flags.lastArrival();
    pair.writeRaw(std::vector<unsigned char>(dataLen / 2, 'x'));
    EXPECT_TRUE(testsupport::waitFor([&] { return pair.flags.lastArrival() > afterHeader; }, std::chrono::seconds(30)));
    pair.writeRaw(std::vector<unsigned char>(dataLen - dataLen / 2, 'x'));
    const MessagePtr small = filledMessage(40);
    std::vector<unsigned char> frame = prefix(0, 40);
    frame.insert(frame.end(), reinterpret_cast<unsigned char*>(small.get()), reinterpret_cast<unsigned char*>(small.get()) + 40);
    pair.writeRaw(frame);
    reader.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(Message::totalSize(next.get()), 40u);
}

TEST(TransportTest, StopFlagEndsReadWithoutReceiving) {
    TransportPair pair;
    pair.flags.rxStop = true;
    EXPECT_EQ(pair.transport->readMsg(), nullptr);
}

TEST(TransportTest, ShutdownUnblocksABlockedRead) {
    TransportPair pair;
    std::thread reader([&] { EXPECT_EQ(pair.transport->readMsg(), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.transport->shutdown();
    reader.join();
}

TEST(TransportTest, SendToAClosedPeerFailsWithoutSignal) {
    TransportPair pair;
    close(pair.peer);
    pair.peer = -1;
    std::vector<unsigned char> frameBuffer;
    bool failed = false;
    // The first send may still land in the kernel buffer; a later one meets the reset.
    for (int i = 0; i < 50 && !failed; ++i) {
        if (!pair.transport->sendMsg(filledMessage(1000), &frameBuffer)) failed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(failed);
}

TEST(TCPTransportTest, ConnectsOverIPv4AndIPv6Loopback) {
    for (bool ipv6 : {false, true}) {
        int port = 0;
        int listener = LoopbackSockets::listenOn(&port, 8, ipv6);
        if (listener < 0 && ipv6) GTEST_SKIP() << "no IPv6 loopback";
        ASSERT_GE(listener, 0);
        FakeApplication app;
        TCPTransport transport(-1, &app, ipv6 ? "::1" : "127.0.0.1", port, false);
        EXPECT_TRUE(transport.requiresConnect());
        EXPECT_EQ(transport.getIPAsString(), "");
        EXPECT_EQ(transport.connect(), "");
        EXPECT_FALSE(transport.requiresConnect());
        EXPECT_EQ(transport.getIPAsString(), ipv6 ? "::1" : "127.0.0.1");
        transport.shutdown();
        transport.freeBuffers();
        close(listener);
    }
}

TEST(TCPTransportTest, ClosedPortGivesTheCouldNotConnectText) {
    FakeApplication app;
    int port = LoopbackSockets::closedPort();
    TCPTransport transport(-1, &app, "127.0.0.1", port, false);
    EXPECT_EQ(transport.connect(), wxString::Format("Could not connect to 127.0.0.1:%d", port));
    EXPECT_EQ(transport.getSocket(), -1);
}

TEST(TCPTransportTest, HardwareAddressIsNotResolved) {
    FakeApplication app;
    LogCapture log;
    TCPTransport transport(-1, &app, "00:11:22:33:44:55", 7575, false);
    EXPECT_EQ(transport.connect(), "Error 'MAC error' getaddrinfo failed for 00:11:22:33:44:55:7575");
    EXPECT_TRUE(log.contains("Looking up server by MAC not yet supported on this platform"));
}

TEST(TCPTransportTest, AcceptedSocketNeedsNoConnect) {
    TransportPair pair;
    EXPECT_FALSE(pair.transport->requiresConnect());
    EXPECT_EQ(pair.transport->getIPAsString(), "127.0.0.1");
}

// The bridge's threads send on the link only when it says there is room: such a send must never wait for a
// peer that stopped reading, however many follow (most answers come from the bound, not the kernel).
TEST(TCPTransportTest, SendRoomIsGivenOnlyForSendsThatDoNotWait) {
    TransportPair pair;
    const std::vector<unsigned char> frame(16 * 1024 + 41, 'r');
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (pair.transport->hasSendRoom(frame.size()) &&
               pair.transport->safeSend(frame.data(), int(frame.size())) > 0)
            ++sent;
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool blocked = !done;
    if (blocked) pair.transport->shutdown();  // a send waited: unblock it so the test ends
    sender.join();
    EXPECT_FALSE(blocked) << "a send with room waited for the peer after " << sent << " sends";
    EXPECT_GT(sent.load(), 2);

    // The peer reads everything: there is room again.
    std::vector<unsigned char> sink(256 * 1024);
    size_t drained = 0;
    while (drained < size_t(sent.load()) * frame.size()) {
        const ssize_t n = recv(pair.peer, sink.data(), sink.size(), 0);
        ASSERT_GT(n, 0);
        drained += size_t(n);
    }
    bool room = false;
    for (int i = 0; i < 500 && !room; ++i) {
        room = pair.transport->hasSendRoom(frame.size());
        if (!room) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(room);
}

namespace {
// A listener whose accept queue is full: further connects get no answer at all.
struct SilentListener {
    SilentListener() {
        listener = LoopbackSockets::listenOn(&port, 0);
        for (int i = 0; i < 4; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(port));
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~SilentListener() {
        for (int fd : fillers) close(fd);
        close(listener);
    }
    int listener = -1, port = 0;
    std::vector<int> fillers;
};
}  // namespace

TEST(TCPTransportTest, ConnectToASilentAddressIsAbandonedAfterSevenSeconds) {
    SilentListener silent;
    FakeApplication app;
    TCPTransport transport(-1, &app, "127.0.0.1", silent.port, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport.connect(), wxString::Format("Could not connect to 127.0.0.1:%d", silent.port));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 6.9);
    EXPECT_LT(seconds, 9.0);
}

TEST(TCPTransportTest, ShutdownAbandonsAPendingConnect) {
    SilentListener silent;
    FakeApplication app;
    TCPTransport transport(-1, &app, "127.0.0.1", silent.port, false);
    auto start = std::chrono::steady_clock::now();
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        transport.shutdown();
    });
    EXPECT_NE(transport.connect(), "");
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The loop's read ends its turn once the turn's budget is spent (items handed on, bytes received and made,
// or time) or the receiver asks it to stop, and keeps the rest, already received or not, for the next
// call, in order: one busy link cannot keep the loop from the others.
namespace {
struct TurnCase {
    const char* name;
    TurnBudget::Limits limits;
    int sleepMsPerItem;  // the receiver's time for each item
    size_t pauseAfter;   // the receiver asks to stop after this many items in all (0: never)
    std::vector<Transport::ReadStatus> statuses;
    std::vector<size_t> counts;  // items handed on per call
};
void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }
class ReadTurns : public ::testing::TestWithParam<TurnCase> {};
using Status = Transport::ReadStatus;
constexpr auto kNoTime = std::chrono::microseconds::max();
constexpr size_t kNoLimit = ~size_t(0);
}  // namespace

TEST_P(ReadTurns, EndWhereTheBudgetOrTheReceiverSaysAndGoOnWhereTheyStopped) {
    const TurnCase& c = GetParam();
    TransportPair pair;
    FakeApplication uncompressed;  // the frames keep their size, so their arrival can be counted
    uncompressed.set("/Transport/CompressionLimit", 100000L);
    auto other = std::make_unique<TCPTransport>(pair.peer, &uncompressed, "127.0.0.1", 1, false);
    pair.peer = -1;  // owned by `other` now
    std::vector<unsigned char> frameBuffer;
    for (uint32_t i = 0; i < 10; ++i) {
        MessagePtr message = filledMessage(1000);
        message->address = i;
        ASSERT_TRUE(other->sendMsg(std::move(message), &frameBuffer));
    }
    // Everything has arrived before the first read: each call's end is the budget's, not the arrival's.
    int queued = 0;
    while (ioctl(pair.accepted, FIONREAD, &queued) == 0 && queued < 10 * (1000 + 8)) std::this_thread::yield();
    std::vector<uint32_t> addresses;
    const auto deliver = [&](ReceivedItem item) {
        const uint32_t address = item.message->address;  // the header is packed: no reference to its field
        addresses.push_back(address);
        item.release();
        if (c.sleepMsPerItem) std::this_thread::sleep_for(std::chrono::milliseconds(c.sleepMsPerItem));
        return addresses.size() != c.pauseAfter;
    };
    std::vector<Status> statuses;
    std::vector<size_t> counts;
    for (Status status = Status::BudgetSpent; status == Status::BudgetSpent || status == Status::Paused;) {
        const size_t before = addresses.size();
        TurnBudget budget(c.limits);
        status = pair.transport->readAvailable(deliver, &budget);
        statuses.push_back(status);
        counts.push_back(addresses.size() - before);
        ASSERT_LT(statuses.size(), 20u);
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    other->shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, ReadTurns,
    ::testing::Values(
        TurnCase{"ThreeItemsATurn", {kNoLimit, 3, kNoTime}, 0, 0,
                 {Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::WouldBlock}, {3, 3, 3, 1}},
        // The first turn spends its bytes on the receive of all ten frames (10,080 bytes) and hands one on.
        TurnCase{"ThreeThousandBytesATurn", {3000, kNoLimit, kNoTime}, 0, 0,
                 {Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::WouldBlock},
                 {1, 3, 3, 3, 0}},
        TurnCase{"OneMillisecondATurnOfTwoMillisecondItems", {kNoLimit, kNoLimit, std::chrono::microseconds(1000)}, 2, 0,
                 {Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent,
                  Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent, Status::BudgetSpent,
                  Status::WouldBlock},
                 {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        TurnCase{"TheReceiverStopsAfterFour", {kNoLimit, kNoLimit, kNoTime}, 0, 4, {Status::Paused, Status::WouldBlock},
                 {4, 6}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// What the reader copies to grow its buffer is charged to the turn, beside the bytes received and the
// message made: a frame that arrives in pieces costs its turns more than its size twice.
TEST(TransportTest, ATurnIsChargedForTheCopiesItsFrameCosts) {
    TransportPair pair;
    constexpr uint32_t total = 600 * 1024;  // under the kept buffer: received in the shared buffer, which grows
    MessagePtr message = filledMessage(total);
    std::vector<unsigned char> frame = prefix(0, total);
    frame.insert(frame.end(), reinterpret_cast<unsigned char*>(message.get()),
                 reinterpret_cast<unsigned char*>(message.get()) + total);
    size_t charged = 0, items = 0;
    const auto deliver = [&](ReceivedItem item) {
        ++items;
        item.release();
        return true;
    };
    // Piece by piece, each read before the next is written: the buffer grows at the reads.
    constexpr size_t piece = 100 * 1024;
    for (size_t at = 0; at < frame.size(); at += piece) {
        const size_t n = std::min(piece, frame.size() - at);
        ASSERT_TRUE(LoopbackSockets::writeAll(pair.peer, frame.data() + at, n));
        int queued = 0;
        while (ioctl(pair.accepted, FIONREAD, &queued) == 0 && size_t(queued) < n) std::this_thread::yield();
        TurnBudget budget({kNoLimit, kNoLimit, kNoTime});
        ASSERT_EQ(pair.transport->readAvailable(deliver, &budget), Status::WouldBlock);
        charged += budget.bytes();
    }
    EXPECT_EQ(items, 1u);
    // Received once, made into the message once, and the buffer's growth on top.
    EXPECT_GT(charged, 2 * size_t(frame.size()) + 64 * 1024);
}

// An LZ4 frame whose literal length never ends (0xF0, then 0xFF bytes) never gives a message header: the
// look for it takes each byte once and is charged to the turn that made it, so the loop's own turns (a tenth
// of a millisecond each) go on receiving, and the link ends as a corrupt stream within a few of them, once
// its bytes reach the most a valid block needs for its header.
TEST(TransportTest, AHeaderThatNeverComesEndsTheLinkWithinAFewTurnsThatPayForTheLook) {
    TransportPair pair;
    LogCapture log;
    std::vector<unsigned char> frame = prefix(10 << 20, FrameReader::maxFrameSize);
    frame.push_back(0xF0);
    frame.resize(frame.size() + (1 << 20), 0xFF);
    std::thread writer([&] { LoopbackSockets::writeAll(pair.peer, frame.data(), frame.size()); });
    const auto deliver = [](ReceivedItem item) {
        item.release();
        return true;
    };
    const TurnRules rules;
    size_t turns = 0, charged = 0;
    for (Status status = Status::WouldBlock; status != Status::Ended && turns < 1000; ++turns) {
        pollfd readable{pair.accepted, POLLIN, 0};
        if (status == Status::WouldBlock && ::poll(&readable, 1, 10000) != 1) break;  // no more bytes will come
        TurnBudget budget(rules.linkTurn);
        status = pair.transport->readAvailable(deliver, &budget);
        charged += budget.bytes();
    }
    ::shutdown(pair.peer, SHUT_RDWR);  // the writer's last send ends
    writer.join();
    EXPECT_LT(turns, 1000u) << "the link ended";
    EXPECT_TRUE(log.contains("Data stream corruption, compressedSize=10485760, uncompressedSize=52428800"));
    const size_t bound = size_t(Lz4HeaderScan::headerBound(FrameReader::maxFrameSize));
    EXPECT_GE(charged, 2 * bound) << "received and looked at";
    EXPECT_LE(charged, 2 * (bound + 2 * rules.linkTurn.bytes)) << "each byte looked at once";
}

// A large message, compressible or not, sent alone or among others, arrives whole and leaves no buffer of its
// size behind: the LZ4 scratch is the message's alone, a frame that LZ4 cannot shrink is sent from the message
// itself, and the caller's frame and batch buffers are kept up to 1 MiB only (nor does the large-block pool
// keep anything once idle).
TEST(TransportTest, LargeMessagesLeaveNoBufferOfTheirSizeBehind) {
    LargeBlockPool pool;  // outlives the link, whose frames' blocks come back to it
    TransportPair pair;
    pair.transport->useBlocks(pool);
    auto sender = std::make_unique<TCPTransport>(pair.peer, &pair.app, "127.0.0.1", 1, false);
    pair.peer = -1;
    constexpr uint32_t total = 50000000;
    MessagePtr compressible = filledMessage(total), incompressible = filledMessage(total);
    uint32_t noise = 2463534242u;
    for (uint32_t i = 0; i < total - 33; ++i) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        Message::data(incompressible)[i] = uint8_t(noise);
    }
    for (const MSG_HEADER* large : {compressible.get(), incompressible.get()}) {
        for (bool batched : {false, true}) {
            SCOPED_TRACE(std::string(large == compressible.get() ? "compressible" : "incompressible") +
                         (batched ? ", among others" : ", alone"));
            std::vector<MessagePtr> messages;
            if (batched) messages.push_back(filledMessage(1000));
            MessagePtr copy = Message::allocate(large->type, large->dataLen);
            std::memcpy(copy.get(), large, Message::totalSize(large));
            messages.push_back(std::move(copy));
            if (batched) messages.push_back(filledMessage(2000));
            std::vector<MessagePtr> received;
            std::thread reader([&] {
                for (size_t i = 0; i < messages.size(); ++i) received.push_back(pair.transport->readMsg());
            });
            std::vector<unsigned char> frameBuffer, batchBuffer;
            EXPECT_TRUE(sender->sendMsgs(&messages, &frameBuffer, &batchBuffer));
            reader.join();
            ASSERT_EQ(received.size(), messages.size());
            for (size_t i = 0; i < messages.size(); ++i) {
                ASSERT_TRUE(received[i]);
                ASSERT_EQ(Message::totalSize(received[i].get()), Message::totalSize(messages[i].get()));
                EXPECT_EQ(std::memcmp(received[i].get(), messages[i].get(), Message::totalSize(messages[i].get())), 0);
            }
            EXPECT_LE(frameBuffer.capacity(), FrameWriter::keptBytes);
            EXPECT_LE(batchBuffer.capacity(), FrameWriter::keptBytes);
            EXPECT_LE(sender->keptSendBytes(), FrameWriter::keptBytes);
        }
    }
    // What the pool keeps for the next large message goes once it is idle.
    pool.trimIdle(LargeBlockPool::Clock::now() + LargeBlockPool::programLimits.idle);
    EXPECT_EQ(pool.keptBytes(), 0u);
    sender->shutdown();
    sender->freeBuffers();
}
