// The peer link over punched UDP sockets on 127.0.0.1: who opens and who waits, packets read whole or
// as head and rest, a connect from another source refused, close() ending a blocked read; the rendezvous
// transport's frames one per packet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "link/EnetPeerLink.h"
#include "link/FrameReader.h"
#include "link/Message.h"
#include "link/NexlumeTransport.h"
#include "support/LogCapture.h"

namespace {

struct Udp {
    Udp() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    }
    int fd = -1;
    sockaddr_storage address{};
};

// Two links over a fresh socket pair, `waiter` waiting for `opener`.
struct LinkedPair {
    LinkedPair() : waiter(a.fd, b.address, a.address), opener(b.fd, a.address, b.address) {}
    bool open() {
        auto waited = std::async(std::launch::async, [this] { return waiter.open(true); });
        const bool opened = opener.open(false) == EnetPeerLink::OpenResult::Linked;
        return waited.get() == EnetPeerLink::OpenResult::Linked && opened;
    }
    Udp a, b;
    EnetPeerLink waiter, opener;
};

}  // namespace

TEST(EnetPeerLink, FramesCrossBothWaysReadWholeOrAsHeadAndRest) {
    LinkedPair pair;
    ASSERT_TRUE(pair.open());
    const std::string frame(20000, 'x');  // larger than one MTU: fragmented and reassembled
    ASSERT_EQ(pair.opener.send(frame.data(), int(frame.size())), int(frame.size()));
    std::string head(8, '\0'), rest(frame.size() - 8, '\0');
    EXPECT_EQ(pair.waiter.recv(&head[0], 8), 8);
    EXPECT_EQ(pair.waiter.recv(&rest[0], int(rest.size())), int(rest.size()));
    EXPECT_EQ(head + rest, frame);

    ASSERT_EQ(pair.waiter.send("pong", 4), 4);
    char whole[4];
    EXPECT_EQ(pair.opener.recv(whole, 4), 4);
    EXPECT_EQ(std::string(whole, 4), "pong");
}

TEST(EnetPeerLink, ReadsThatBreakThePacketRuleFail) {
    LinkedPair pair;
    ASSERT_TRUE(pair.open());
    pair.opener.send("abcd", 4);
    pair.opener.send("abcdefgh", 8);
    pair.opener.send("next", 4);
    char buffer[16];
    EXPECT_EQ(pair.waiter.recv(buffer, 10), -1);  // longer than the packet: dropped
    EXPECT_EQ(pair.waiter.recv(buffer, 2), 2);    // a head of the second packet
    EXPECT_EQ(pair.waiter.recv(buffer, 3), -1);   // not exactly the rest: dropped
    EXPECT_EQ(pair.waiter.recv(buffer, 4), 4);    // the third packet is intact
    EXPECT_EQ(std::string(buffer, 4), "next");
}

TEST(EnetPeerLink, WaitingSideTakesNoConnectFromAnotherSource) {
    Udp waiting, expected, stranger;
    EnetPeerLink waiter(waiting.fd, expected.address, waiting.address);
    EnetPeerLink intruder(stranger.fd, waiting.address, stranger.address);
    auto waited = std::async(std::launch::async, [&] { return waiter.open(true, 1500); });
    EXPECT_EQ(intruder.open(false, 1500), EnetPeerLink::OpenResult::TimedOut);
    EXPECT_EQ(waited.get(), EnetPeerLink::OpenResult::TimedOut);
    ::close(expected.fd);
}

TEST(EnetPeerLink, SendBeforeOpenIsNothingAndCloseEndsABlockedRead) {
    LinkedPair pair;
    EXPECT_EQ(pair.opener.send("x", 1), 0);
    ASSERT_TRUE(pair.open());
    auto blocked = std::async(std::launch::async, [&] {
        char buffer[8];
        return pair.waiter.recv(buffer, 8);
    });
    pair.waiter.close();
    EXPECT_EQ(blocked.get(), 0);
    EXPECT_EQ(pair.waiter.send("x", 1), -1);  // the host is gone
}

TEST(EnetPeerLink, PeerClosingEndsTheOtherSidesRead) {
    LinkedPair pair;
    ASSERT_TRUE(pair.open());
    auto blocked = std::async(std::launch::async, [&] {
        char buffer[8];
        return pair.waiter.recv(buffer, 8);
    });
    pair.opener.close();  // tells the peer before the host goes away
    EXPECT_EQ(blocked.get(), 0);
}

// The rendezvous transport hands the link one frame per send, even when the connection gives it several
// messages at once (on a byte stream they share one send): its peer reads each packet as exactly one frame.
TEST(EnetPeerLink, TheTransportSendsEachFrameAsAPacketOfItsOwn) {
    LogCapture log;  // the plain link's warning
    Udp server, client;
    EnetPeerLink peer(server.fd, client.address, server.address);
    const unsigned char peerId[16] = {1};
    NexlumeTransport transport(client.fd, server.address, client.address, nullptr, "127.0.0.1", 1, peerId, false,
                               nullptr, nullptr, 0);
    auto waited = std::async(std::launch::async, [&] { return peer.open(true); });
    ASSERT_EQ(transport.connect(), wxString());
    ASSERT_EQ(waited.get(), EnetPeerLink::OpenResult::Linked);

    std::vector<MessagePtr> messages;
    messages.push_back(Message::allocate(MSG_SERVER_LOGIN, 128));
    messages.push_back(Message::allocate(MSG_SERVER_PING, 0));
    messages.push_back(Message::allocate(MSG_CTRL_TRANSFER, 5000));
    std::vector<unsigned char> frameBuffer, batchBuffer;
    ASSERT_TRUE(transport.sendMsgs(&messages, &frameBuffer, &batchBuffer));
    for (const MessagePtr& sent : messages) {
        std::vector<uint8_t> packet;
        ASSERT_TRUE(peer.takePacket(&packet));
        ASSERT_GE(packet.size(), 8u);
        const FramePrefix prefix = FrameReader::parsePrefix(packet.data());
        EXPECT_EQ(packet.size(), 8 + prefix.bodyLength());
        EXPECT_EQ(prefix.uncompressedSize, Message::totalSize(sent));
    }
    transport.shutdown();
    transport.freeBuffers();
}
