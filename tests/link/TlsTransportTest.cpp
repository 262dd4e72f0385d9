// TLS on the TCP transport against the test server in the TLS server role: messages both ways with both
// directions busy at once, the server certificate's description, a close that ends an idle receive, the
// choice of client certificate, the key password asked through the main thread once per run, and a
// handshake that a trickling server cannot keep going past its deadline; large answers whose records have
// piled up are taken several records a read and arrive whole, the next message after them intact.
#include <gtest/gtest.h>
#include <mbedtls/pk.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EventBus.h"
#include "foundation/GetPasswordPayload.h"
#include "link/CertificatePasswordCache.h"
#include "link/FrameReader.h"
#include "link/MessageFields.h"
#include "link/TCPTransport.h"
#include "link/TlsCredentials.h"
#include "link/TlsSession.h"
#include "support/BusRecorder.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {

MessagePtr usbRequest(uint32_t dataLength, uint32_t tag) {
    MessagePtr message = Message::allocate(MSG_CTRL_TRANSFER, dataLength);
    std::memset(Message::data(message), 'q', dataLength);
    MessageFields::writeU32(Message::data(message), tag);
    return message;
}

// A secure transport to `port` with the CA and client-certificate settings of `app`.
std::unique_ptr<TCPTransport> secureTransport(FakeApplication& app, int port) {
    return std::make_unique<TCPTransport>(-1, &app, "127.0.0.1", port, true);
}

// Answers the certificate-password prompts (EVT_SYNCHRONOUS_GET_PASSWORD) from a script, on the test's main thread.
class ScriptedPrompt : public wxEvtHandler {
public:
    explicit ScriptedPrompt(std::deque<wxString> answers) : answers_(std::move(answers)) {
        Bus::bind<EVT_SYNCHRONOUS_GET_PASSWORD>(this, &ScriptedPrompt::on);
    }
    ~ScriptedPrompt() override { Bus::unbind<EVT_SYNCHRONOUS_GET_PASSWORD>(this, &ScriptedPrompt::on); }
    int prompts = 0;

private:
    void on(wxThreadEvent& event) {
        auto request = Bus::payloadOf<EVT_SYNCHRONOUS_GET_PASSWORD>(event);
        ASSERT_TRUE(request && request->reply);
        EXPECT_EQ(request->prompt, "Enter the SSL certificate password:");
        ++prompts;
        if (answers_.empty()) {
            request->reply->cancel();
            return;
        }
        request->reply->answer(answers_.front());
        answers_.pop_front();
    }
    std::deque<wxString> answers_;
};

// Runs `transport->connect()` on a thread while the main thread answers bus events; returns its text.
wxString connectPumping(TCPTransport* transport) {
    std::atomic<bool> done{false};
    wxString result;
    std::thread connecting([&] {
        result = transport->connect();
        done = true;
    });
    testsupport::pumpUntil([&] { return done.load(); }, 30s);
    connecting.join();
    return result;
}

class TlsTransport : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        CertificatePasswordCache::instance().clear();
        ASSERT_TRUE(certs.make()) << certs.failure();
        app.set("/General/SSLCAFile", wxString(certs.ca()));
    }
    TestCertificates certs;
    FakeApplication app;
};

}  // namespace

TEST_F(TlsTransport, MessagesTravelBothWaysAtOnceAndACloseEndsAnIdleReceive) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--quiet-usb", "--tls-cert", certs.server()}));
    auto transport = secureTransport(app, server.port());
    ASSERT_EQ(transport->connect(), "");
    EXPECT_NE(transport->getSecurePeerInfoString().Find("Test Hub Server"), wxNOT_FOUND);
    EXPECT_EQ(transport->getSecurePeerInfoString().Find('\n'), wxNOT_FOUND);
    EXPECT_FALSE(transport->getCipherSuite().empty());

    // The writer sends while the reader receives the echoes: both directions share the session.
    constexpr int kCount = 200;
    std::thread writer([&] {
        std::vector<unsigned char> frame;
        for (int i = 0; i < kCount; ++i) {
            transport->sendMsg(usbRequest(i % 2 ? 16384 : 100, uint32_t(i)), &frame);  // not sent: freed
        }
    });
    int received = 0;
    for (; received < kCount; ++received) {
        const MessagePtr echo = transport->readMsg();
        ASSERT_NE(echo, nullptr);
        EXPECT_EQ(echo->type, MSG_CTRL_TRANSFER_ACK);
        EXPECT_EQ(MessageFields::readU32(Message::data(echo)), uint32_t(received));
    }
    writer.join();

    // An idle receive ends at once when the link is closed (it does not wait for a read time-out).
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        const MessagePtr none = transport->readMsg();
        EXPECT_EQ(none, nullptr);
        ended = true;
    });
    std::this_thread::sleep_for(100ms);
    const auto closed = std::chrono::steady_clock::now();
    transport->shutdown();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s);
    transport->freeBuffers();
    EXPECT_TRUE(server.waitForLine("DISCONNECTED"));
}

TEST_F(TlsTransport, RecordsThatHavePiledUpComeInOneReadAndALargeAnswerArrivesWhole) {
    constexpr uint32_t kAnswerBytes = 4u << 20;
    constexpr uint32_t kCarried = 40000;  // the answer carries the request's data bytes, then zeros
    constexpr uint32_t kRecord = 16384;   // a full record's plaintext
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--quiet-usb", "--tls-cert", certs.server(), "--answer-bytes",
                              std::to_string(kAnswerBytes), "--compression-limit", "4294967295"}));
    auto transport = secureTransport(app, server.port());
    ASSERT_EQ(transport->connect(), "");
    const auto request = [&](uint32_t tag) {
        MessagePtr message = usbRequest(kCarried, tag);
        for (uint32_t at = 4; at < kCarried; ++at) Message::data(message)[at] = uint8_t(at * 7 + tag);
        std::vector<unsigned char> frame;
        return transport->sendMsg(std::move(message), &frame);
    };
    const auto carriesRequest = [&](const unsigned char* data, uint32_t tag) {
        if (MessageFields::readU32(data) != tag) return false;
        for (uint32_t at = 4; at < kCarried; ++at)
            if (data[at] != uint8_t(at * 7 + tag)) return false;
        for (uint32_t at = kCarried; at < kAnswerBytes; ++at)
            if (data[at] != 0) return false;
        return true;
    };

    // The first answer's records pile up in the socket (woken once four records' bytes are there), then
    // one read takes every record already here, not one.
    ASSERT_TRUE(request(1));
    const int fd = transport->getSocket();
    const int lowWater = 4 * (kRecord + 64);
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater), 0);
    pollfd piled{fd, POLLIN, 0};
    ASSERT_EQ(poll(&piled, 1, 20000), 1);
    const int one = 1;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one), 0);
    const size_t frameBytes = FramePrefix::size + 33 + kAnswerBytes;
    std::vector<unsigned char> frame(frameBytes);
    const int first = transport->secureRecv(frame.data(), int(frameBytes));
    EXPECT_GE(first, int(3 * kRecord));
    ASSERT_GT(first, 0);

    // The rest of it in pieces of any size: the frame whole, its bytes the server's.
    size_t received = size_t(first);
    while (received < frameBytes) {
        const int piece = transport->secureRecv(frame.data() + received, int(std::min<size_t>(frameBytes - received, 100000)));
        ASSERT_GT(piece, 0);
        received += size_t(piece);
    }
    const FramePrefix prefix = FrameReader::parsePrefix(frame.data());
    EXPECT_EQ(prefix.compressedSize, 0u);
    EXPECT_EQ(prefix.uncompressedSize, 33 + kAnswerBytes);
    EXPECT_EQ(frame[FramePrefix::size], MSG_CTRL_TRANSFER_ACK);
    EXPECT_TRUE(carriesRequest(frame.data() + FramePrefix::size + 33, 1));

    // The next answer right behind it, through the link's own reading: whole and equal.
    for (uint32_t tag : {2u, 3u}) {
        ASSERT_TRUE(request(tag));
        const MessagePtr answer = transport->readMsg();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->type, MSG_CTRL_TRANSFER_ACK);
        ASSERT_EQ(uint32_t(answer->dataLen), kAnswerBytes);
        EXPECT_TRUE(carriesRequest(Message::data(answer), tag));
    }
    transport->shutdown();
    transport->freeBuffers();
    EXPECT_TRUE(server.waitForLine("DISCONNECTED"));
}

namespace {
struct SelectionCase {
    const char* name;
    const char* setting;
    const char* host;
    int port;
    const char* expected;
};
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }
class ClientCertificateSelection : public ::testing::TestWithParam<SelectionCase> {};
}  // namespace

TEST_P(ClientCertificateSelection, PicksTheServersEntryElseTheFirstDefault) {
    const SelectionCase& c = GetParam();
    LogCapture logs;
    EXPECT_EQ(TlsCredentials::selectClientCertificate(c.setting, c.host, c.port), wxString(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    CertificateLists, ClientCertificateSelection,
    ::testing::Values(SelectionCase{"EntryForTheServerIgnoringCase", "huba:7574|/a.pem,/b.pem", "HUBA", 7574, "/a.pem"},
                      SelectionCase{"DefaultForAnotherServer", "huba:7574|/a.pem,/b.pem", "hubb", 7574, "/b.pem"},
                      SelectionCase{"DefaultForAnotherPort", "huba:7574|/a.pem,/b.pem", "huba", 7575, "/b.pem"},
                      SelectionCase{"KeyNotAtAnEntryStart", "xhuba:7574|/a.pem,/b.pem", "huba", 7574, "/b.pem"},
                      SelectionCase{"LaterEntryKeepsItsCase", "/d.pem,HubA:1|/Certs/C.pem", "huba", 1, "/Certs/C.pem"},
                      SelectionCase{"LeadingCommaGivesTheEmptyPiece", ",huba:1|/a.pem", "hubb", 1, ""},
                      SelectionCase{"OnlyOtherServers", "huba:1|/a.pem,hubc:1|/c.pem", "hubb", 1, ""}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(TlsTransport, AnEmptyFirstPieceFailsWithTheInvalidPathText) {
    app.set("/General/SSLClientCert", ",huba:1|/a.pem");
    auto transport = secureTransport(app, 1);
    EXPECT_EQ(transport->connect(), "Invalid SSLClientCert path ,huba:1|/a.pem");
    transport->freeBuffers();
}

TEST_F(TlsTransport, TheKeyPasswordIsAskedThreeTimesThenRememberedForTheRun) {
    TestServerProcess first, second;
    ASSERT_TRUE(first.start({"--tls-cert", certs.server(), "--tls-ca", certs.ca()}));
    ASSERT_TRUE(second.start({"--tls-cert", certs.server(), "--tls-ca", certs.ca()}));
    app.set("/General/SSLClientCert", wxString(certs.lockedClient()));
    const wxString path = certs.lockedClient();
    {
        ScriptedPrompt prompt({"wrong", "worse", "nope"});
        LogCapture logs;
        auto transport = secureTransport(app, first.port());
        EXPECT_EQ(connectPumping(transport.get()), "Error: Password incorrect for client certificate " + path);
        EXPECT_EQ(prompt.prompts, 3);
        EXPECT_TRUE(logs.contains("Invalid password for Client Certificate " + path));
        transport->freeBuffers();
    }
    {
        ScriptedPrompt prompt({"wrong", TestCertificates::lockedPassword});
        auto transport = secureTransport(app, first.port());
        EXPECT_EQ(connectPumping(transport.get()), "");
        EXPECT_EQ(prompt.prompts, 2);
        EXPECT_TRUE(first.waitForLine("CLIENT_CERT CN=Locked Client"));
        transport->shutdown();
        transport->freeBuffers();
    }
    {
        ScriptedPrompt prompt({});
        auto transport = secureTransport(app, second.port());
        EXPECT_EQ(connectPumping(transport.get()), "");
        EXPECT_EQ(prompt.prompts, 0);
        EXPECT_TRUE(second.waitForLine("CLIENT_CERT CN=Locked Client"));
        transport->shutdown();
        transport->freeBuffers();
    }
}

// A wrong password now and then decrypts the key into bytes that pass mbed TLS's first check and only then
// fail to parse: the user still hears that the password was wrong, and is asked again.
TEST_F(TlsTransport, AWrongPasswordThatDecryptsIntoBadKeyBytesIsStillAnIncorrectPassword) {
    std::ifstream file(certs.lockedClient(), std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string slipping;
    for (int i = 0; i < 50000 && slipping.empty(); ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        mbedtls_pk_context parsed;
        mbedtls_pk_init(&parsed);
        const int result = mbedtls_pk_parse_key(&parsed, reinterpret_cast<const unsigned char*>(key.c_str()),
                                                key.size() + 1,
                                                reinterpret_cast<const unsigned char*>(candidate.data()),
                                                candidate.size());
        mbedtls_pk_free(&parsed);
        if (result != 0 && result != MBEDTLS_ERR_PK_PASSWORD_MISMATCH) slipping = candidate;
    }
    ASSERT_FALSE(slipping.empty());

    TestServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", certs.server(), "--tls-ca", certs.ca()}));
    const wxString path = certs.lockedClient();
    app.set("/General/SSLClientCert", path);
    ScriptedPrompt prompt({slipping, slipping, slipping});
    LogCapture logs;
    auto transport = secureTransport(app, server.port());
    EXPECT_EQ(connectPumping(transport.get()), "Error: Password incorrect for client certificate " + path);
    EXPECT_EQ(prompt.prompts, 3);
    EXPECT_TRUE(logs.contains("Invalid password for Client Certificate " + path));
    transport->freeBuffers();
}

TEST_F(TlsTransport, ClosingTheLinkEndsAPasswordPromptNobodyAnswers) {
    app.set("/General/SSLClientCert", wxString(certs.lockedClient()));
    auto transport = secureTransport(app, 1);
    BusRecorder asked({EVT_SYNCHRONOUS_GET_PASSWORD});
    std::atomic<bool> done{false};
    wxString result;
    std::thread connecting([&] {
        result = transport->connect();
        done = true;
    });
    // Nobody answers EVT_SYNCHRONOUS_GET_PASSWORD here: once it was asked, the connect waits until the link is
    // closed.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return asked.count(EVT_SYNCHRONOUS_GET_PASSWORD) == 1; }, 10s));
    EXPECT_FALSE(done);
    transport->shutdown();
    connecting.join();
    EXPECT_EQ(result, "Error, password required for certificate " + wxString(certs.lockedClient()) + ", but none provided");
    transport->freeBuffers();
}

// ---- a server that trickles its handshake (one byte every 200 ms, so no read ever waits long) ------------

namespace {
struct TrickleCase {
    const char* name;
    bool closeEarly;        // the link is closed (as at EXIT) once the trickle has begun
    const char* errorText;  // what connect() returns
};
void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }
class TrickledHandshake : public TlsTransport, public ::testing::WithParamInterface<TrickleCase> {};
}  // namespace

TEST_P(TrickledHandshake, EndsAtTheHandshakeDeadlineOrAtOnceWhenClosed) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", certs.server(), "--tls-trickle-ms", "200"}));
    auto transport = secureTransport(app, server.port());
    std::atomic<bool> done{false};
    wxString result;
    const auto start = std::chrono::steady_clock::now();
    std::thread connecting([&] {
        result = transport->connect();
        done = true;
    });
    ASSERT_TRUE(server.waitForLine("TLS_TRICKLING", 10s));
    if (GetParam().closeEarly) transport->shutdown();
    // The bound: the handshake limit (and a margin for a loaded machine); a handshake still running then is
    // cut by closing the link, so a failure shows as the wrong text instead of a hung test.
    const auto bound = TlsSession::handshakeLimit + 5s;
    testsupport::pumpUntil([&] { return done.load(); }, std::chrono::duration_cast<std::chrono::milliseconds>(bound));
    const bool endedBySelf = done;
    if (!endedBySelf) transport->shutdown();
    connecting.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(endedBySelf);
    EXPECT_TRUE(result.StartsWith(GetParam().errorText)) << result;
    if (GetParam().closeEarly) {
        EXPECT_LT(took, TlsSession::handshakeLimit / 2);
    } else {
        EXPECT_GE(took, TlsSession::handshakeLimit - 1s);  // the trickle kept it alive until the deadline
    }
    EXPECT_EQ(server.indexOf("TLS_OK"), -1);
    transport->freeBuffers();
}

INSTANTIATE_TEST_SUITE_P(
    HandshakeEnds, TrickledHandshake,
    ::testing::Values(TrickleCase{"EndsAtTheDeadline", false, "Error -0x6800 during SSL handshake when connecting to 127.0.0.1:"},
                      TrickleCase{"EndsAtOnceWhenClosed", true, "Error -0x"}),
    [](const ::testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.name); });
