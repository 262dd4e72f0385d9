// The service front end's engine in this test process, against a real "Quorvane -n" with the test USB
// server and the stand-in driver: the state polls turned into state events, the window's requests sent as
// commands (and acted on by the service), and the settings read and written through the service.
#include <gtest/gtest.h>

#include <mutex>

#include "core/ClientModel.h"
#include "support/ProgramEnvironment.h"
#include "support/SimProcess.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "entry/ProcessPlatform.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StateBits.h"
#include "foundation/StringPayload.h"
#include "ipc/PosixIPCClient.h"
#include "frontend/ServiceCommandApplication.h"
#include "frontend/ServiceRequestForwarder.h"
#include "frontend/ServiceStatePoller.h"
#include "support/BusRecorder.h"
#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/ServiceProgram.h"
#include "support/StartedTimers.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"
#include "support/TextCount.h"

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kStick = 9;
constexpr uint32_t kPrinter = 7;

// This process talks to the service of `base` over its local socket, as the front end does.
class FrontEndEndpoint {
public:
    explicit FrontEndEndpoint(const std::string& base) {
        setenv("QV_IPC_PATH", base.c_str(), 1);
        initProcessPlatform();
        PosixIPCClient::useLocalSocket(true);
    }
    ~FrontEndEndpoint() {
        PosixIPCClient::useLocalSocket(false);
        unsetenv("QV_IPC_PATH");
        initProcessPlatform();
    }
};

// The latest device event of `address`, when one came.
std::optional<DeviceEvent> lastDevice(const BusRecorder& recorder, uint32_t address) {
    std::optional<DeviceEvent> last;
    for (const DeviceEvent& device : recorder.payloads<EVT_DEVICE_STATE_CHANGE>())
        if (device.address == address) last = device;
    return last;
}
}  // namespace

TEST(ServiceFrontEnd, FollowsDrivesAndAsksARealService) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--push-records", "--print-requests", "--device-ext",
                              "address=9,vid=1,pid=2,product=Stick,serial=S1", "--device-ext",
                              "address=7,vid=3,pid=4,product=Printer"}));
    SimProcess sim;
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir dir;
    testsupport::ServiceProgram service(dir);
    service.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n");
    service.environment() = testsupport::ProgramEnvironment(dir).withTools(tools).withDriver(sim).values();
    ASSERT_TRUE(service.start());
    const std::string& log = service.log();
    FrontEndEndpoint endpoint(service.base());
    ASSERT_TRUE(testsupport::waitFor([] { return ServiceCommandApplication::send("VERSION"); }, 20s));

    testsupport::ensureApp();
    BusRecorder recorder({EVT_CONNECTION_STATE_CHANGE, EVT_DEVICE_STATE_CHANGE, EVT_COM_PORT_BOUND,
                          EVT_LIST_REVERSE_CLIENTS_ACK, EVT_APP_EXIT_REQUEST});
    std::mutex failuresMutex;
    std::vector<wxString> failures;
    testsupport::StartedTimers timers;
    ServiceStatePoller poller(
        timers,
        [&](const wxString& text) {
            std::lock_guard<std::mutex> lock(failuresMutex);
            failures.push_back(text);
        },
        200ms);
    poller.start();
    ServiceRequestForwarder forwarder;
    forwarder.bindEvents();

    // The polls: the server and both devices arrive as the window's state events.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lastDevice(recorder, kStick) && lastDevice(recorder, kPrinter); }, 30s))
        << testsupport::readFile(log);
    ASSERT_GE(recorder.count(EVT_CONNECTION_STATE_CHANGE), 1u);
    const ConnectionEvent connection = recorder.payloads<EVT_CONNECTION_STATE_CHANGE>().back();
    EXPECT_EQ(recorder.order().front(), EVT_CONNECTION_STATE_CHANGE) << "the server comes before its devices";
    const DeviceEvent stick = *lastDevice(recorder, kStick);

    // A nickname set in the window goes to the service as EVT_SET_DEVICE_NICKNAME (the test server keeps no nicknames).
    Bus::post<EVT_SET_DEVICE_NICKNAME>(
        SetDeviceNicknamePayload(kStick, stick.connectionId, stick.idVendor, stick.idProduct, "S1", "Thumb"));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::readFile(log).find("posts serialized event 25") != std::string::npos; }, 20s));

    // Use: EVT_REQUEST_USE_DEVICE reaches the service, which binds the device at the server and attaches it; the next
    // poll reports that device, and only that one, as used here.
    recorder.clear();
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(kStick, stick.connectionId));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return sim.countRecords("ATTACH local=4 ") == 1; }, 20s))
        << testsupport::readFile(log);
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return lastDevice(recorder, kStick) && ClientModel::usedByThisClient(*lastDevice(recorder, kStick)); }, 20s));
    EXPECT_FALSE(lastDevice(recorder, kPrinter)) << "the other device did not change";

    // The reverse-client list: the reply (whatever it is, "FAILED" too) comes back as EVT_LIST_REVERSE_CLIENTS_ACK.
    Bus::post<EVT_LIST_REVERSE_CLIENTS>(StringPayload(connection.serverSerial));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.count(EVT_LIST_REVERSE_CLIENTS_ACK) == 1; }, 30s));
    EXPECT_EQ(recorder.payloads<EVT_LIST_REVERSE_CLIENTS_ACK>()[0].serverSerial, connection.serverSerial);

    // A request without a command (102) is not sent: the toggle after it arrives, no "EVT," before it.
    const size_t serializedBefore = testsupport::countOf(testsupport::readFile(log), "IPC request: EVT");
    Bus::post<EVT_LIST_IGNORED_DEVICES>(AddressConnIdStringPayload(kStick, stick.connectionId, ""));
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::readFile(log).find("IPC request: AUTOFIND") != std::string::npos; }, 20s));
    EXPECT_EQ(testsupport::countOf(testsupport::readFile(log), "IPC request: EVT"), serializedBefore);

    // The settings are the service's.
    ServiceCommandApplication app;
    EXPECT_TRUE(app.flags.serviceFrontEnd);
    wxString text = "unchanged";
    long number = -1;
    EXPECT_TRUE(app.configWriteString("/Test/Text", "a,b"));
    EXPECT_TRUE(app.configReadString("/Test/Text", &text));
    EXPECT_EQ(text, "a,b");
    EXPECT_EQ(app.configReadString("/Test/Missing", "fallback"), "fallback");
    EXPECT_TRUE(app.configWriteInt("/Test/Number", 42, true));
    EXPECT_TRUE(app.configReadLong("/Test/Number", &number, 0));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(app.configReadInt("/Test/Number", 0), 42);
    EXPECT_EQ(app.configReadLong("/Test/Number", 0), 42);
    EXPECT_TRUE(app.configWriteBool("/Test/Flag", true));
    EXPECT_TRUE(app.configReadBool("/Test/Flag", false));
    EXPECT_TRUE(app.configReadBool("/Test/Absent", true));
    EXPECT_EQ(app.getConnectionIpAsString(connection.connectionId), "127.0.0.1");

    // The server goes: the next poll reports its devices gone.
    recorder.clear();
    server.stop();
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            return lastDevice(recorder, kStick) && lastDevice(recorder, kStick)->state == DeviceStateBits::gone &&
                   lastDevice(recorder, kPrinter) && lastDevice(recorder, kPrinter)->state == DeviceStateBits::gone;
        },
        30s));

    // The service ends: the poll fails once and polling stops; every setting reads empty, 0 or false.
    EXPECT_EQ(service.stop(), 0);
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(failuresMutex);
            return !failures.empty();
        },
        30s));
    poller.stop();
    ASSERT_EQ(failures.size(), 1u);
    // A poll that reaches the service while it shuts down gets its refusal, which is no state report.
    EXPECT_TRUE(failures[0].StartsWith("Polling service failed (") ||
                failures[0] == "Parsing polling xml failed (ERROR: shutting down)")
        << failures[0];
    forwarder.unbindEvents();
    text = "unchanged";
    number = -1;
    EXPECT_FALSE(app.configWriteString("/Test/Text", "x"));
    EXPECT_FALSE(app.configWriteBool("/Test/Flag", false));
    EXPECT_FALSE(app.configWriteInt("/Test/Number", 1, true));
    EXPECT_FALSE(app.configReadString("/Test/Text", &text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(app.configReadString("/Test/Text", "fallback"), "");
    EXPECT_FALSE(app.configReadLong("/Test/Number", &number, 5));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(app.configReadLong("/Test/Number", 5), 0);
    EXPECT_EQ(app.configReadInt("/Test/Number", 5), 0);
    EXPECT_FALSE(app.configReadBool("/Test/Flag", true));
    EXPECT_EQ(app.getConnectionIpAsString(connection.connectionId), "");
    EXPECT_EQ(app.getSSLPeerInfoString(connection.connectionId), "");
}
