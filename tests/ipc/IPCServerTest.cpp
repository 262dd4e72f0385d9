/*
 * Exercises IPCServer's request path without pipes or sockets. Worker threads call
 * processIPCRequest while the main thread pumps the wx events that carry the dispatch. TestServer
 * adds WAIT keywords that register pending outcomes, which tests then complete, let time out or
 * end by shutdown. BusRecorder counts the events that SHOW and EXIT post on the bus.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "ipc/IPCServer.h"
#include "ipc/OffMainThread.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
// An IPCServer without endpoints; requests come straight through processIPCRequest. Two extra test
// keywords attach outcomes: "WAIT USE,<address>" and "WAIT LIST,<serial>".
class TestServer : public IPCServer {
public:
    explicit TestServer(bool isService = false) : IPCServer(nullptr, isService) {}
    // shutdown in the destructor answers any request still waiting before the server goes away.
    ~TestServer() override { shutdown(); }
    // Reports success without opening any endpoint.
    bool start() override { return true; }
    wxString dispatch(const wxString& request, const RequestOrigin& origin,
                      std::shared_ptr<ListenFor>& outcome) override {
        // WAIT USE and WAIT STOP take a device outcome for the address with the same second
        // argument 1 the tests pass to completeDeviceOutcomes. WAIT LIST takes a reverse-list
        // outcome for the serial. processIPCRequest then waits on that outcome instead of
        // answering "OK" or "" at once. Every other keyword goes to the real dispatch table.
        IPCRequest parsed(request);
        if (parsed.keyword == "WAIT USE") {
            outcome = takeDeviceListenFor(wxAtoi(parsed.argument1), 1, ListenFor::USE);
            return "OK";
        }
        if (parsed.keyword == "WAIT STOP") {
            outcome = takeDeviceListenFor(wxAtoi(parsed.argument1), 1, ListenFor::STOP_USING);
            return "OK";
        }
        if (parsed.keyword == "WAIT LIST") {
            outcome = takeListReverseListenFor(parsed.argument1);
            return "";
        }
        return IPCServer::dispatch(request, origin, outcome);
    }
};

// Counts the bus events that the commands post.
class BusRecorder : public wxEvtHandler {
public:
    BusRecorder() {
        subscriptions.add<EVT_DISPLAY_MAINFRAME>(this, &BusRecorder::onShow);
        subscriptions.add<EVT_APP_EXIT_REQUEST>(this, &BusRecorder::onExit);
    }
    void onShow(wxThreadEvent&) { ++shows; }
    void onExit(wxThreadEvent& event) {
        ++exits;
        auto payload = Bus::payloadOf<EVT_APP_EXIT_REQUEST>(event);
        // askIfInUse starts true so that a missing payload fails the test; an EXIT over IPC is
        // expected to post false.
        askIfInUse = payload && payload->askIfInUse;
    }
    int shows = 0;
    int exits = 0;
    bool askIfInUse = true;
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

class IPCServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ensureApp makes sure a wx application exists. pumpPending drains events left by an
        // earlier test so they are not counted here.
        testsupport::ensureApp();
        testsupport::pumpPending();
    }
    wxString ask(IPCServer& server, const wxString& request) {
        // The request is sent from another thread while this one runs the events that dispatch it.
        // Calling processIPCRequest on this thread would wait for a dispatch that nobody runs, as
        // the timeout test shows.
        return runOffMainThread([&server, request] { return server.processIPCRequest(request); });
    }
};
}  // namespace

TEST_F(IPCServerTest, AnswersTheCommandsOfTheTable) {
    TestServer desktop(false);
    TestServer service(true);
    struct Case {
        IPCServer* server;
        const char* request;
        const char* answer;
    };
    // The keyword matches case-insensitively, ignoring extra arguments and surrounding whitespace.
    // The error quotes the request exactly as received, newline included. A leading comma leaves
    // an empty keyword, which is unknown.
    const Case cases[] = {
        {&desktop, "VERSION", "5.4.7"},
        {&desktop, " version \n", "5.4.7"},
        {&desktop, "VERSION,extra", "5.4.7"},
        {&desktop, "IS SERVICE", "FALSE"},
        {&service, "is service", "TRUE"},
        {&desktop, "VERSIONX", "ERROR: Unknown IPC request \"VERSIONX\""},
        {&desktop, " Foo,bar \n", "ERROR: Unknown IPC request \" Foo,bar \n\""},
        {&desktop, ",VERSION", "ERROR: Unknown IPC request \",VERSION\""},
        {&desktop, "", "ERROR: Unknown IPC request \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(*c.server, c.request), c.answer);
    }
}

TEST_F(IPCServerTest, ShowAndExitPostTheirEvents) {
    TestServer server;
    BusRecorder recorder;
    EXPECT_EQ(ask(server, "show"), "OK");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return recorder.shows == 1; }));
    EXPECT_EQ(ask(server, "EXIT"), "OK");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return recorder.exits == 1; }));
    EXPECT_FALSE(recorder.askIfInUse);
}

TEST_F(IPCServerTest, HelpListsEveryCommandAndTheCurrentSwitchActions) {
    TestServer server;
    wxString help = ask(server, "HELP");
    EXPECT_TRUE(help.StartsWith("\nQuorvane Client (v5.4.7) API commands (<> = required, [] = optional, | = OR):\n\n"));
    EXPECT_NE(help.find("List devices:\n    \"LIST\"\n"), wxString::npos);
    EXPECT_NE(help.find("Get the detailed full client state as an XML Document:\n    GET CLIENT STATE\n"), wxString::npos);
    // With this server's defaults auto-use all is off and auto-find is on, so the actions read
    // "on" and "off".
    EXPECT_NE(help.find("Turn auto-use all devices on:\n"), wxString::npos);
    EXPECT_NE(help.find("Turn auto-find off:\n"), wxString::npos);
    // Checks the end of the table: HELP follows EXIT directly, then a blank line opens the
    // examples.
    EXPECT_NE(help.find("Shutdown the client:\n    \"EXIT\"\nHelp:\n    \"HELP\"\n\nE.g: To get a list of devices, "),
              wxString::npos);
    EXPECT_TRUE(help.EndsWith(" -t \"USE,QNAP.114\""));
    EXPECT_GT(help.size(), 512u);
}

TEST_F(IPCServerTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
    TestServer server(true);
    // Eight threads each ask five times, odd ones VERSION and even ones IS SERVICE. One wrong
    // answer makes that thread false, so 8 means every answer reached its own caller.
    auto answers = runOffMainThread([&server] {
        std::vector<std::future<bool>> results;
        for (int i = 0; i < 8; ++i) {
            results.push_back(std::async(std::launch::async, [&server, i] {
                bool ok = true;
                for (int round = 0; round < 5; ++round)
                    ok &= (i % 2 ? server.processIPCRequest("VERSION") == "5.4.7"
                                 : server.processIPCRequest("IS SERVICE") == "TRUE");
                return ok;
            }));
        }
        int good = 0;
        for (auto& result : results) good += result.get();
        return good;
    });
    EXPECT_EQ(answers, 8);
}

TEST_F(IPCServerTest, UnansweredRequestTimesOutAndIsNotRunLater) {
    TestServer server;
    BusRecorder recorder;
    // Nothing pumps events here, so the request is never dispatched and ends with "no answer"
    // after the short wait. The later pump shows that the stale EXIT is not run.
    server.setWaits(100ms, 100ms);
    auto future = std::async(std::launch::async, [&server] { return server.processIPCRequest("EXIT"); });
    EXPECT_EQ(future.get(), "ERROR: no answer");  // nothing was dispatched meanwhile
    testsupport::pumpPending();
    EXPECT_EQ(recorder.exits, 0);
}

TEST_F(IPCServerTest, ShutdownAnswersPendingAndLaterRequests) {
    TestServer server;
    auto future = std::async(std::launch::async, [&server] { return server.processIPCRequest("VERSION"); });
    // Goes on once the request's event is pending or the future is ready, so shutdown meets a
    // request in flight.
    ASSERT_TRUE(testsupport::pumpUntil([] { return wxAppConsole::GetInstance()->HasPendingEvents(); }, 5s) ||
                future.wait_for(0s) == std::future_status::ready);
    server.shutdown();
    EXPECT_EQ(future.get(), "ERROR: shutting down");
    EXPECT_EQ(server.processIPCRequest("VERSION"), "ERROR: shutting down");
    testsupport::pumpPending();  // the stale event finds nobody bound and does nothing
}

TEST_F(IPCServerTest, DeviceOutcomeCompletesOnlyForTheMatchingDeviceAndState) {
    TestServer server;
    // The second wait bounds an outcome. A row that does not match the address or the expected
    // state ends FAILED at the latest when the 300 ms run out, inside the 2 s bound.
    server.setWaits(5s, 300ms);
    struct Case {
        const char* name;
        const char* request;
        uint32_t address;
        bool inUse;
        bool byThisClient;
        const char* answer;
    };
    const Case cases[] = {
        {"used by this client", "WAIT USE,114", 114, true, true, "OK"},
        {"used by another client", "WAIT USE,114", 114, true, false, "FAILED"},
        {"another device", "WAIT USE,114", 115, true, true, "FAILED"},
        {"stopped", "WAIT STOP,7", 7, false, false, "OK"},
        {"still in use", "WAIT STOP,7", 7, true, true, "FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto future = std::async(std::launch::async, [&server, &c] { return server.processIPCRequest(c.request); });
        // A completion sent before the outcome is registered would find no waiter, so each row
        // first waits for exactly one pending outcome.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return server.pendingOutcomes() == 1; }));
        server.completeDeviceOutcomes(c.address, 1, c.inUse, c.byThisClient);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(future.get(), c.answer);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_EQ(server.pendingOutcomes(), 0u);
    }
}

TEST_F(IPCServerTest, OneReverseListAnswersEveryWaiterOfThatSerial) {
    TestServer server;
    server.setWaits(5s, 500ms);
    auto first = std::async(std::launch::async, [&server] { return server.processIPCRequest("WAIT LIST,SN1"); });
    auto second = std::async(std::launch::async, [&server] { return server.processIPCRequest("WAIT LIST,SN1"); });
    auto other = std::async(std::launch::async, [&server] { return server.processIPCRequest("WAIT LIST,SN10"); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.pendingOutcomes() == 3; }));
    // Completion matches the exact serial: SN10 is not taken for SN1, and both SN1 waiters get the
    // same text.
    server.completeListReverseOutcomes("SN1", "10.0.0.1:7573\n");
    EXPECT_EQ(first.get(), "10.0.0.1:7573\n");
    EXPECT_EQ(second.get(), "10.0.0.1:7573\n");
    EXPECT_EQ(other.get(), "FAILED");
}

TEST_F(IPCServerTest, ShutdownEndsAnOutcomeWait) {
    TestServer server;
    // The 10 s outcome wait is far longer than the test, so the answer has to come from shutdown
    // and not from the timeout.
    server.setWaits(5s, 10s);
    auto future = std::async(std::launch::async, [&server] { return server.processIPCRequest("WAIT USE,1"); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.pendingOutcomes() == 1; }));
    server.shutdown();
    EXPECT_EQ(future.get(), "ERROR: shutting down");
}
