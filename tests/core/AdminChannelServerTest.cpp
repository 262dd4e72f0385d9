// The administration channel against the test USB server on loopback: the document arrives as the server
// encrypted it, remote executions reach the server readable and come back with their callback and user
// data, a password change is read under the old password and the next request under the new one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/AdminChannel.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/StartServerAdminPayload.h"
#include "link/Connection.h"
#include "link/DriverSinkSlot.h"
#include "link/ProtocolHandler.h"
#include "link/ProtocolTestDoubles.h"
#include "link/TCPTransport.h"
#include "link/RequestRouter.h"
#include "support/ConnectionRequests.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
constexpr uint16_t kConnectionId = 7;

// A plain document made by the document tool, in a file of this test's own.
std::string buildDocument(const std::string& name) {
    // The script and the document are both named after `name` in gtest's temporary directory, so
    // each test that calls this writes its own pair of files.
    const std::string script = ::testing::TempDir() + name + ".chai";
    const std::string document = ::testing::TempDir() + name + ".xrc";
    // Clicking a button calls RemoteExec("status", "shown"); the document carries this script, and
    // the round-trip test finds it there inside a CDATA section.
    std::ofstream(script) << "def buttonClicked(name) { RemoteExec(\"status\", \"shown\") }\n";
    const std::string command = std::string(QV_BUILD_DIR) + "/tools/qv-admin-doc --out " + document + " --script " +
                                script + " --button status:Status --choice mode:one,two";
    // EXPECT rather than ASSERT because the function returns a value; if the tool fails, the path
    // still comes back and the later reads of the document fail instead.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return document;
}

// Client side of the round trip: a fake application, a recording driver in a slot, a bus recorder
// for the server's two kinds of answer, a connection to the test server, a request router, and the
// channel that holds the password.
struct AdminClient {
    AdminClient() {
        testsupport::ensureApp();
        testsupport::pumpPending();
        // The document arrives as EVT_START_SERVER_ADMIN and each answer as
        // EVT_REMOTE_EXEC_RESPONSE; tests read them by their index in the order they came.
        recorder.listen<EVT_START_SERVER_ADMIN, EVT_REMOTE_EXEC_RESPONSE>();
        // The lambda reads `connection` at each call, so the router also sees the connection that
        // connect() makes later.
        router = std::make_unique<RequestRouter>(
            [this] { return testsupport::requestHandlersOf(std::vector<Connection*>{connection.get()}); });
    }
    ~AdminClient() {
        // The connection goes first and queued events are then pumped, so whatever its teardown
        // posts is handled while the other members still exist.
        connection.reset();
        testsupport::pumpPending();
    }
    void connect(TestServerProcess& server) {
        connection = std::make_unique<Connection>(
            std::make_unique<TCPTransport>(-1, &app, "127.0.0.1", server.port(), false), &app, "found", kConnectionId,
            Connection::Shared{&driverSlot});
        // Waits up to 5 s for a protocol handler, meaning the connection is up; a request posted
        // before that would have no handler to go through.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return connection->getProtocolHandler() != nullptr; }, 5s));
    }
    void send(const std::vector<uint8_t>& sealed, bool passwordChange) {
        // The sealed bytes travel with the connection id; a password change and a remote execution
        // go out as different bus events.
        const EncryptedRequest request(sealed.data(), int32_t(sealed.size()), kConnectionId);
        if (passwordChange) {
            Bus::post<EVT_SET_ADMIN_PASSWORD>(request);
        } else {
            Bus::post<EVT_REMOTE_EXEC_REQUEST>(request);
        }
    }
    // The answer number `index` (waiting for it), opened under the channel's password in force.
    RemoteExecRecord answer(size_t index) {
        RemoteExecRecord record;
        EXPECT_TRUE(testsupport::pumpUntil([&] { return recorder.count(EVT_REMOTE_EXEC_RESPONSE) > index; }, 5s));
        // On a timeout an empty record comes back, so the caller's checks fail instead of at()
        // throwing.
        if (recorder.count(EVT_REMOTE_EXEC_RESPONSE) <= index) return record;
        const auto payload = Bus::payloadOf<EVT_REMOTE_EXEC_RESPONSE>(*recorder.of(EVT_REMOTE_EXEC_RESPONSE).at(index));
        std::string why;
        // The answer is opened under whatever password the channel holds now, so answers after
        // changePassword are read under the new one.
        EXPECT_TRUE(channel.openRemoteExecAnswer(payload->data(), size_t(payload->length()), &record, &why)) << why;
        return record;
    }

    LogCapture log;
    FakeApplication app;
    RecordingDriver driver;
    DriverSinkSlot driverSlot{&driver};
    ProtocolBusRecorder recorder;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<RequestRouter> router;  // made once the bus exists
    AdminChannel channel;
};

// The server prints each request as it read it, so finding the line shows the server decrypted the
// request.
bool waitForServerLine(TestServerProcess& server, const std::string& text) {
    return testsupport::pumpUntil([&] { return server.indexOf(text) >= 0; }, 5s);
}
}  // namespace

TEST(AdminChannelServer, DocumentRemoteExecutionAndPasswordChangeRoundTrip) {
    const std::string documentPath = buildDocument("admin_round_trip");
    TestServerProcess server;
    // The answer table maps the command "status" to "all fine"; other commands have no entry.
    ASSERT_TRUE(server.start({"--admin-document", documentPath, "--admin-password", "s3cret!",
                              "--admin-answer", "status=all fine"}));
    AdminClient client;
    client.connect(server);

    Bus::postNumber<EVT_SERVER_ADMIN_REQUEST>(kConnectionId);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return client.recorder.count(EVT_START_SERVER_ADMIN) == 1; }, 5s));
    const auto document = Bus::payloadOf<EVT_START_SERVER_ADMIN>(*client.recorder.of(EVT_START_SERVER_ADMIN).at(0));
    EXPECT_EQ(document->connectionId, kConnectionId);

    // A channel with a different password must not get a document back, which shows the document
    // did not travel in plain text.
    AdminChannel wrong;
    ASSERT_TRUE(wrong.usePassword("guess"));
    EXPECT_FALSE(AdminChannel::looksLikeDocument(wrong.decrypt(document->data(), size_t(document->size()))));
    ASSERT_TRUE(client.channel.usePassword("s3cret!"));
    // Under the right password, the text must equal the file on disk byte for byte.
    std::vector<uint8_t> plain = client.channel.decrypt(document->data(), size_t(document->size()));
    ASSERT_TRUE(AdminChannel::looksLikeDocument(plain));
    const std::string text(plain.begin(), plain.end());
    std::ifstream file(documentPath, std::ios::binary);
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    EXPECT_NE(text.find("name=\"mainDialog\""), std::string::npos);
    EXPECT_NE(text.find("<![CDATA[def buttonClicked(name)"), std::string::npos);
    AdminChannel::wipe(&plain);

    // The record is command, callback and user data; the server must send the callback and data
    // back unchanged.
    client.send(client.channel.sealRemoteExec({"status", "shown", "row 2"}), false);
    ASSERT_TRUE(waitForServerLine(server, "REMOTE_EXEC command=status callback=shown data=row 2"));
    RemoteExecRecord answer = client.answer(0);
    EXPECT_EQ(answer.first, "all fine");
    EXPECT_EQ(answer.callback, "shown");
    EXPECT_EQ(answer.userData, "row 2");

    client.send(client.channel.sealRemoteExec({"uptime", "", ""}), false);
    ASSERT_TRUE(waitForServerLine(server, "REMOTE_EXEC command=uptime callback= data="));
    EXPECT_EQ(client.answer(1).first, "uptime");  // no table entry: the command comes back

    std::vector<uint8_t> change;
    // "n\xc3\xa9w-one" is 7 letters but 8 bytes in UTF-8, so the server reports length=8.
    ASSERT_TRUE(client.channel.changePassword("n\xc3\xa9w-one", &change));
    client.send(change, true);
    ASSERT_TRUE(waitForServerLine(server, "ADMIN_PASSWORD changed length=8"));
    // This request is sealed under the new password; the server can only read it if it switched as
    // well.
    client.send(client.channel.sealRemoteExec({"status", "again", ""}), false);
    ASSERT_TRUE(waitForServerLine(server, "REMOTE_EXEC command=status callback=again data="));
    EXPECT_EQ(client.answer(2).callback, "again");
}
