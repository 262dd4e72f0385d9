// Every keyword of the command interface, run in-process against the real client core object: the
// answer text of each command and the bus events it posts (id and record, field by field).
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

#include "app/LocalApplication.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "ipc/CommandTexts.h"
#include "ipc/ConfigKeyGuard.h"
#include "ipc/IPCServer.h"
#include "ipc/OffMainThread.h"
#include "ipc/OwnerCheck.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
// A server id given instead of a host name. Adding and removing it posts String records where host
// names post HostPort records.
const char* const kNexlume = "ABCDEFGHIJKLMNOPQRS-TUV";

// An IPCServer without endpoints; requests come straight through processIPCRequest.
class CommandServer : public IPCServer {
public:
    // isService decides the IS SERVICE answer and the service line at the end of LIST.
    CommandServer(LocalApplication* app, bool isService) : IPCServer(app, isService) {}
    // Calls shutdown before the base part of the object is destroyed.
    ~CommandServer() override { shutdown(); }
    // Reports success without opening anything.
    bool start() override { return true; }
};

template <class T>
bool holds(const wxAny& any, T* out) {
    // A null value or a value of another type gives false and leaves *out untouched, so describe
    // can try each record class in turn.
    if (any.IsNull() || !any.CheckType<T>()) return false;
    *out = any.As<T>();
    return true;
}

// One line per bus event: the id and the record's class and fields.
std::string describe(const wxThreadEvent& event) {
    std::ostringstream s;
    s << event.GetId();
    // The record attached to the event, or a null value when there is none.
    const wxAny& any = Bus::rawPayload(event);
    QualifiedAddressPayload qa;
    AddressConnIdStringPayload acs;
    StringPayload text;
    HostPortPayload hostPort;
    ReversePayload reverse;
    RenameServerByHostnamePortEvent rename;
    ClearAutoUsePayload clear;
    // The constructor argument is only an initial value; holds overwrites it when the record
    // matches.
    AppExitRequestPayload exitRequest(true);
    IgnoreDevicePayload ignore;
    SetDeviceNicknamePayload nickname;
    ToggleAutoUsePayload toggle;
    RenameServerPayload renameServer;
    // An event without a record shows its string, when it has one: "56 text=Hub" in the command
    // table.
    if (any.IsNull()) {
        if (!event.GetString().empty()) s << " text=" << event.GetString().utf8_string();
    } else if (holds(any, &qa)) {
        s << " QualifiedAddress " << qa.address << "@" << qa.connectionId;
    } else if (holds(any, &acs)) {
        s << " AddressConnIdString " << acs.address << "@" << acs.connectionId << " " << acs.string.utf8_string();
    } else if (holds(any, &text)) {
        s << " String '" << text.string.utf8_string() << "'";
    } else if (holds(any, &hostPort)) {
        s << " HostPort '" << hostPort.host.utf8_string() << "' " << hostPort.port;
    } else if (holds(any, &reverse)) {
        s << " Reverse " << reverse.serverSerial.utf8_string() << " '" << reverse.clientHost.utf8_string() << "' "
          << reverse.clientPort;
    } else if (holds(any, &rename)) {
        s << " RenameByHostPort '" << rename.hostname.utf8_string() << "' " << rename.port << " "
          << rename.serverName.utf8_string();
    } else if (holds(any, &clear)) {
        s << " ClearAutoUse " << clear.selector.utf8_string();
    } else if (holds(any, &exitRequest)) {
        s << " AppExit ask=" << exitRequest.askIfInUse;
    } else if (holds(any, &ignore)) {
        s << " IgnoreDevice " << ignore.idVendor << ":" << ignore.idProduct << "@" << ignore.connectionId << " "
          << ignore.deviceSerial.utf8_string() << " " << ignore.qualifyBySerial;
    } else if (holds(any, &nickname)) {
        s << " SetDeviceNickname " << nickname.address << "@" << nickname.connectionId << " "
          << nickname.nickname.utf8_string();
    } else if (holds(any, &toggle)) {
        s << " ToggleAutoUse " << toggle.serverSerial.utf8_string() << " " << toggle.address << "@"
          << toggle.connectionId;
    } else if (holds(any, &renameServer)) {
        s << " RenameServer " << renameServer.serverSerial.utf8_string() << " " << renameServer.serverName.utf8_string();
    } else {
        // Records of any other class print as "<other record>", as the device state and
        // reverse-list acknowledgement events do in a test below.
        s << " <other record>";
    }
    return s.str();
}

// Records every bus event except the command requests themselves, and passes each on.
class BusLog : public wxEvtHandler {
public:
    // Binds to every wxEVT_THREAD event the application receives; the destructor unbinds it again.
    BusLog() { wxAppConsole::GetInstance()->Bind(wxEVT_THREAD, &BusLog::onEvent, this); }
    ~BusLog() override { wxAppConsole::GetInstance()->Unbind(wxEVT_THREAD, &BusLog::onEvent, this); }
    // Pumps pending events first, so events posted by the last request are recorded, then moves
    // the list out, which leaves it empty for the next case.
    std::vector<std::string> take() {
        testsupport::pumpPending();
        return std::move(events_);
    }

private:
    void onEvent(wxThreadEvent& event) {
        // Skip lets the handlers after this one receive the event as well.
        event.Skip();
        events_.push_back(describe(event));
    }
    std::vector<std::string> events_;
};

class CommandSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes sure an application object exists and drains events left over from an earlier
        // test.
        testsupport::ensureApp();
        testsupport::pumpPending();
        app = std::make_unique<LocalApplication>(wxAppConsole::GetInstance());
        // The configuration file lives in the temporary dir, so each test starts from an empty
        // file.
        app->startOptions().configPath = wxString::FromUTF8(dir.file("qvui.ini"));
        app->initializeAndLoadConfig();
        // Two servers on connections 1 and 2, each holding one device: myhub.7 is Stick and
        // hub.local.3 is Disk. The address forms in the tests resolve against these.
        addServer(1, "Hub", "myhub");
        addServer(2, "Other", "hub.local");
        addDevice(1, 7, "Stick");
        addDevice(2, 3, "Disk");
        server = std::make_unique<CommandServer>(app.get(), true);
        // Tests that need other waits set their own later.
        server->setWaits(5s, 300ms);
        // Created after the server and destroyed before it in TearDown.
        log = std::make_unique<BusLog>();
    }
    void TearDown() override {
        // Teardown runs in reverse order of creation: the log unbinds first, then the server goes,
        // then the app; the final pump drains events still queued.
        log.reset();
        server.reset();
        app.reset();
        testsupport::pumpPending();
    }

    void addServer(uint16_t id, const char* name, const char* hostname) {
        ConnectionEvent record;
        record.connectionId = id;
        record.state = 3;
        record.serverName = name;
        record.hostname = hostname;
        record.host = "127.0.0.1";
        record.port = 7575;
        // Puts the connection into the app's mirror, where address lookups find it.
        app->mirror().applyConnectionRecord(record);
    }
    void addDevice(uint16_t connectionId, uint32_t address, const char* product) {
        DeviceEvent record;
        record.connectionId = connectionId;
        record.address = address;
        record.state = 1;
        record.vendor = "Maker";
        record.product = product;
        record.idVendor = 0x1234;
        record.idProduct = 0x5678;
        app->mirror().applyDeviceRecord(record);
    }
    // The default origin is unknown, which protected commands and keys refuse.
    std::string ask(const std::string& request, RequestOrigin origin = RequestOrigin::unknown()) {
        CommandServer* s = server.get();
        wxString text = wxString::FromUTF8(request);
        // Runs processIPCRequest on another thread; the text and the origin are copied into the
        // lambda.
        return runOffMainThread([s, text, origin] { return s->processIPCRequest(text, origin); }).utf8_string();
    }

    testsupport::TempDir dir;
    std::unique_ptr<LocalApplication> app;
    std::unique_ptr<CommandServer> server;
    std::unique_ptr<BusLog> log;
};

using Events = std::vector<std::string>;
}  // namespace

TEST_F(CommandSetTest, EveryCommandAnswersAndPostsItsEvent) {
    // The LIST tree expected for the two servers and two devices added in SetUp.
    const std::string tree =
        "Hub (myhub:7575) \n   --> Stick (myhub.7) \nOther (hub.local:7575) \n   --> Disk (hub.local.3) \n";
    commandtexts::Switches initial;
    initial.autoFind = true;  // the flag's default, nothing saved yet
    const std::string deviceInfo =
        "ADDRESS: myhub.7\nVENDOR: Maker\nVENDOR ID: 0x1234\nPRODUCT: Stick\nPRODUCT ID: 0x5678\nIN USE BY: NO ONE\n";
    const std::string serverInfo =
        "NAME: Hub\nVERSION: 0.0.0\nSTATE: Logged in\nADDRESS: 127.0.0.1 ()\nPORT: 7575\nCONNECTED FOR: \n"
        "CONNECTION ID: 1\nINTERFACE: \nSERIAL NUMBER: \nNEXLUME: not available\n";
    // Three manual hubs, kNexlume among them and one without a port. MANUAL HUB LIST and MANUAL
    // HUB REMOVE ALL show them in this same order.
    app->configWriteString("/Settings/ManualHubs", wxString::Format("a:1,%s,noport", kNexlume));

    struct Case {
        std::string request;
        std::string answer;
        Events events;
    };
    // The cases run in order against one app, so earlier writes feed later reads. For example,
    // /Test/B written as "tRuE" reads TRUE and written as "yes" reads FALSE, and /Test/I written
    // as "-12abc" reads -12. A host given without a port gets 7575 and a reverse client gets 7573.
    // The numeric address 4294967303 is 2^32 + 7, that is device 7 on connection 1.
    const Case cases[] = {
        // devices: both address forms, and the two spellings of the refusal
        {"USE,myhub.7", "FAILED", {"58 QualifiedAddress 7@1"}},
        {"use,4294967303,secret", "FAILED", {"81 AddressConnIdString 7@1 secret"}},
        {"USE,nohub.7", "ERROR: Invalid address", {}},
        {"STOP USING,HUB.LOCAL.3", "FAILED", {"59 QualifiedAddress 3@2"}},
        {"STOP USING,7x", "ERROR: invalid address", {}},
        {"DEVICE RENAME,myhub.7,My stick", "OK", {"26 AddressConnIdString 7@1 My stick"}},
        {"DEVICE RENAME,myhub.", "ERROR: Invalid address", {}},
        {"CUSTOM EVENT,myhub.7,ping", "OK", {"84 AddressConnIdString 7@1 ping"}},
        {"CUSTOM EVENT", "ERROR: Invalid address", {}},
        {"AUTO USE PORT,myhub.7", "OK", {"57 QualifiedAddress 7@1"}},
        {"AUTO USE DEVICE,4294967303", "OK", {"55 QualifiedAddress 7@1"}},
        {"AUTO USE DEVICE PORT,myhub.7", "OK", {"54 QualifiedAddress 7@1"}},
        {"AUTO USE DEVICE PORT,x", "ERROR: Invalid address", {}},
        {"DEVICE INFO,MYHUB.7", deviceInfo, {}},
        {"DEVICE INFO,myhub.8", "", {}},
        {"DEVICE INFO,-1", "ERROR: invalid address", {}},
        // servers and server lists
        {"SERVER INFO, hub ", serverInfo, {}},
        {"SERVER INFO,nobody", "", {}},
        {"SERVER RENAME,10.0.0.1:7000,New name", "OK", {"85 RenameByHostPort '10.0.0.1' 7000 New name"}},
        {"SERVER RENAME,7001,New", "OK", {"85 RenameByHostPort '' 7001 New"}},
        {"AUTO USE HUB, Hub ", "OK", {"56 text=Hub"}},
        {"STOP USING ALL", "OK", {"87 String ''"}},
        {"STOP USING ALL,10.0.0.1:7575", "OK", {"87 String '10.0.0.1:7575'"}},
        {"STOP USING ALL LOCAL", "OK", {"88"}},
        {"MANUAL HUB ADD, 10.0.0.5:7000 ", "OK", {"21 HostPort '10.0.0.5' 7000"}},
        {"MANUAL HUB ADD,hubhost", "OK", {"21 HostPort 'hubhost' 7575"}},
        {std::string("MANUAL HUB ADD,") + kNexlume, "OK", {std::string("23 String '") + kNexlume + "'"}},
        // an IPv6 address in brackets (a port after it); without them a port is refused as unclear
        {"MANUAL HUB ADD,[::1]:47330", "OK", {"21 HostPort '[::1]' 47330"}},
        {"MANUAL HUB ADD,::1", "OK", {"21 HostPort '[::1]' 7575"}},
        {"MANUAL HUB ADD,::1:7575",
         "ERROR: \"::1:7575\" is not clear: an IPv6 address with a port is written in brackets, as [::1]:7575 (and "
         "the address alone as [::1:7575]).",
         {}},
        {"MANUAL HUB ADD," + std::string(254, 'h'),
         "ERROR: \"" + std::string(40, 'h') +
             "...\" (254 characters) is not a host name: a host name has at most 253 characters.",
         {}},
        {"MANUAL HUB ADD,", "ERROR: No address was entered.", {}},
        // a comma is refused as the dialog refuses it, not cut off with what follows
        {"MANUAL HUB ADD,a,b", "ERROR: \"a,b\" is not a host name or an IP address.", {}},
        {"MANUAL HUB ADD,a:7000,b", "ERROR: \"7000,b\" is not a port: a port is a number from 1 to 65535.", {}},
        // whatever the resolver takes passes: both are 127.0.0.1 to it
        {"MANUAL HUB ADD,127.1", "OK", {"21 HostPort '127.1' 7575"}},
        {"MANUAL HUB ADD,2130706433:7000", "OK", {"21 HostPort '2130706433' 7000"}},
        {"MANUAL HUB REMOVE,10.0.0.5", "OK", {"22 HostPort '10.0.0.5' 7575"}},
        // a removal reads its text as the add does, else as the list shows it
        {"MANUAL HUB REMOVE,fe80::2", "OK", {"22 HostPort '[fe80::2]' 7575"}},
        {"MANUAL HUB REMOVE,fe80::1:7575", "OK", {"22 HostPort 'fe80::1' 7575"}},
        {std::string("MANUAL HUB REMOVE,") + kNexlume, "OK", {std::string("24 String '") + kNexlume + "'"}},
        {"MANUAL HUB REMOVE ALL",
         "OK",
         {"22 HostPort 'a' 1", std::string("24 String '") + kNexlume + "'", "22 HostPort '' 0"}},
        {"MANUAL HUB LIST", std::string("a:1\n") + kNexlume + "\nnoport\n", {}},
        {"ADD REVERSE,SN1,10.0.0.9:7000", "OK", {"75 Reverse SN1 '10.0.0.9' 7000"}},
        {"ADD REVERSE,SN1,clienthost", "OK", {"75 Reverse SN1 'clienthost' 7573"}},
        {"ADD REVERSE,SN1", "ERROR: Specify <server serial>,<client[:port]>", {}},
        {"ADD REVERSE,SN1,fe80::1", "OK", {"75 Reverse SN1 '[fe80::1]' 7573"}},
        {"ADD REVERSE,SN1,[fe80::1]:7000", "OK", {"75 Reverse SN1 '[fe80::1]' 7000"}},
        // An unbracketed IPv6 address is read at its last colon when the last group is a port, as the server
        // reads the text it is sent; a last group that is no port is unclear.
        {"ADD REVERSE,SN1,fe80::1:7573", "OK", {"75 Reverse SN1 '[fe80::1]' 7573"}},
        {"ADD REVERSE,SN1,::1:7000", "OK", {"75 Reverse SN1 '[::1]' 7000"}},
        {"ADD REVERSE,SN1,fe80::1:0", "ERROR: \"fe80::1:0\" is not clear: an IPv6 address with a port is written "
                                     "in brackets, as [fe80::1]:0 (and the address alone as [fe80::1:0]).",
         {}},
        {"ADD REVERSE,SN1,bad host", "ERROR: \"bad host\" is not a host name or an IP address.", {}},
        {"ADD REVERSE,SN1,a,b", "ERROR: \"a,b\" is not a host name or an IP address.", {}},
        {"REMOVE REVERSE,SN1,h:1", "OK", {"76 Reverse SN1 'h' 1"}},
        {"REMOVE REVERSE,SN1,fe80::5", "OK", {"76 Reverse SN1 '[fe80::5]' 7573"}},
        {"REMOVE REVERSE,SN1,fe80::5:7573", "OK", {"76 Reverse SN1 '[fe80::5]' 7573"}},
        {"REMOVE REVERSE,SN1,[fe80::5]:7573", "OK", {"76 Reverse SN1 '[fe80::5]' 7573"}},
        {"REMOVE REVERSE,,h", "ERROR: Specify <server serial>,<client[:port]>", {}},
        {"LIST REVERSE,SN1", "FAILED", {"77 String 'SN1'"}},
        // switches
        {"AUTOFIND", "OK", {"48"}},
        {"AUTO USE ALL", "OK", {"49"}},
        {"AUTO USE CLEAR ALL", "OK", {"86 ClearAutoUse *"}},
        {"REVERSE", "OK", {"60"}},
        {"REVERSE,ON", "OK", {"60"}},
        {"REVERSE ON", "OK", {"60"}},
        {"REVERSE OFF", "OK", {}},
        {"SSLREVERSE", "OK", {"61"}},
        {"SSLREVERSE ON", "OK", {"61"}},
        {"SSLREVERSE OFF", "OK", {}},
        {"SHOW", "OK", {"37"}},
        {"CLEAR LOG", OwnerCheck::refusal(RequestOrigin::unknown(), "clearing the log").utf8_string(), {}},
        {"EXIT", "OK", {"29 AppExit ask=0"}},
        // reports
        {"LIST", commandtexts::list(tree, initial, true), {}},
        {"HELP", commandtexts::help("Quorvane", initial), {}},
        {"IS SERVICE", "TRUE", {}},
        {"VERSION", "5.4.7", {}},
        // serialized events and remote configuration
        {"EVT,<QualifiedAddressPayload eventId=\"58\" address=\"7\" connectionId=\"1\"/>",
         "OK",
         {"58 QualifiedAddress 7@1"}},
        {"EVT,<QualifiedAddressPayload eventId=\"58\"", "ERROR:XML load failed", {}},
        {"EVT,<QualifiedAddressPayload eventId=\"16\" address=\"7\" connectionId=\"1\"/>",
         "ERROR: event 16 with QualifiedAddressPayload is not accepted",
         {}},
        {"CONFIG_WRITE_STRING,/Test/S,a,b", "OK", {}},
        {"CONFIG_READ_STRING,/Test/S", "a,b", {}},
        {"CONFIG_READ_STRING,/Test/Absent", "", {}},
        {"CONFIG_READ_STRING,/Test/Absent,x,y", "x,y", {}},
        {"CONFIG_WRITE_BOOL,/Test/B,tRuE", "OK", {}},
        {"CONFIG_READ_BOOL,/Test/B,0", "TRUE", {}},
        {"CONFIG_WRITE_BOOL,/Test/B,yes", "OK", {}},
        {"CONFIG_READ_BOOL,/Test/B,1", "FALSE", {}},
        {"CONFIG_READ_BOOL,/Test/Absent", "FALSE", {}},
        {"CONFIG_READ_BOOL,/Test/Absent,1", "TRUE", {}},
        {"CONFIG_WRITE_INT,/Test/I,-12abc,1", "OK", {}},
        {"CONFIG_READ_INT,/Test/I,5", "-12", {}},
        {"CONFIG_READ_LONG,/Test/I,5", "-12", {}},
        {"CONFIG_READ_LONG,/Test/Absent,77", "77", {}},
        {"CONFIG_READ_INT,/Test/Absent,x", "0", {}},
        {"GET_CONNECTION_IP_AS_STRING,65537", "", {}},
        {"GET_SSL_PEER_INFO_STRING,1", "", {}},
        {"DELETE_CONFIG_ON_EXIT",
         OwnerCheck::refusal(RequestOrigin::unknown(), "deleting the configuration").utf8_string(),
         {}},
        {" Foo,bar ", "ERROR: Unknown IPC request \" Foo,bar \"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The answer is checked first, then exactly the events that this one request posted.
        EXPECT_EQ(ask(c.request), c.answer);
        EXPECT_EQ(log->take(), c.events);
    }
    // DELETE_CONFIG_ON_EXIT came from an unknown origin and was refused, so the flag is still off.
    EXPECT_FALSE(app->flags.deleteConfigOnExit);
}

// The number settings written by command, each inside, at, above and below its limits: stored as sent and
// answered "OK", and read back as the client reads them (the nearest value that works where the stored one
// would break its reader); only a ping time-out not above the ping period in force is refused, whichever of
// the two is written last.
TEST_F(CommandSetTest, SettingsWrittenByCommandAreStoredAsSentAndReadAsTheyWork) {
    struct Case {
        const char* write;
        const char* answer;
        const char* read;      // a read after the write
        const char* readBack;  // its answer
        const char* stored;    // what the file holds afterwards, or null when the key is not in it
    };
    // The refusal for a time-out that is not above the period in force, which is 3 when the first
    // refusal happens.
    const std::string refused =
        "ERROR: /Transport/PingTimeout must be above /Transport/PingInterval (3): every server link would be "
        "dropped once a period";
    // For example, PingInterval 256 is stored as 256 but read as 255, 0 is read as 1, and "abc" is
    // read as the default 3. PingTimeout 99999999999 is read as 2147483647. A time-out of 20 under
    // a period of 30 is read as 30 + 10 = 40, and reads 20 again once the period is back to 3.
    const Case cases[] = {
        {"CONFIG_WRITE_INT,/Transport/PingInterval,7,1", "OK", "CONFIG_READ_INT,/Transport/PingInterval,3", "7", "7"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,1,1", "OK", "CONFIG_READ_INT,/Transport/PingInterval,3", "1", "1"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,256,1", "OK", "CONFIG_READ_INT,/Transport/PingInterval,3", "255",
         "256"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,0,1", "OK", "CONFIG_READ_LONG,/Transport/PingInterval,3", "1", "0"},
        {"CONFIG_WRITE_STRING,/Transport/PingInterval,abc", "OK", "CONFIG_READ_INT,/Transport/PingInterval,3", "3",
         "abc"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,3,1", "OK", "CONFIG_READ_INT,/Transport/PingInterval,3", "3", "3"},
        {"CONFIG_WRITE_INT,/Transport/PingTimeout,100000,1", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10",
         "100000", "100000"},
        {"CONFIG_WRITE_INT,/Transport/PingTimeout,4,1", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10", "4", "4"},
        {"CONFIG_WRITE_INT,/Transport/PingTimeout,3,1", refused.c_str(), "CONFIG_READ_INT,/Transport/PingTimeout,10",
         "4", "4"},
        {"CONFIG_WRITE_STRING,/Transport/PingTimeout,-5", refused.c_str(), "CONFIG_READ_INT,/Transport/PingTimeout,10",
         "4", "4"},
        {"CONFIG_WRITE_STRING,/Transport/PingTimeout,99999999999", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10",
         "2147483647", "99999999999"},
        // The period written last: the time-out stored below it is read as the period + 10 s.
        {"CONFIG_WRITE_INT,/Transport/PingTimeout,20,1", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10", "20", "20"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,30,1", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10", "40",
         "30"},
        {"CONFIG_WRITE_INT,/Transport/PingInterval,3,1", "OK", "CONFIG_READ_INT,/Transport/PingTimeout,10", "20", "3"},
        {"CONFIG_WRITE_STRING,/Transport/CompressionLimit,-1", "OK", "CONFIG_READ_LONG,/Transport/CompressionLimit,384",
         "-1", "-1"},
        {"CONFIG_WRITE_INT,/Transport/CompressionLimit,0,1", "OK", "CONFIG_READ_LONG,/Transport/CompressionLimit,384",
         "0", "0"},
        {"CONFIG_WRITE_STRING,/Transport/CompressionLimit,4294967296", "OK",
         "CONFIG_READ_LONG,/Transport/CompressionLimit,384", "2147483647", "4294967296"},
        {"CONFIG_WRITE_INT,/General/AutoRefreshLookupPeriod,100000,1", "OK",
         "CONFIG_READ_LONG,/General/AutoRefreshLookupPeriod,30", "100000", "100000"},
        {"CONFIG_WRITE_INT,/General/AutoRefreshLookupPeriod,1,1", "OK",
         "CONFIG_READ_LONG,/General/AutoRefreshLookupPeriod,30", "1", "1"},
        {"CONFIG_WRITE_INT,/General/AutoRefreshLookupPeriod,0,1", "OK",
         "CONFIG_READ_LONG,/General/AutoRefreshLookupPeriod,30", "1", "0"},
        {"CONFIG_WRITE_INT,/General/BonjourLookupTimeout,0,1", "OK", "CONFIG_READ_INT,/General/BonjourLookupTimeout,4",
         "0", "0"},
        {"CONFIG_WRITE_INT,/General/BonjourLookupTimeout,260,1", "OK",
         "CONFIG_READ_INT,/General/BonjourLookupTimeout,4", "255", "260"},
        {"CONFIG_WRITE_INT,/General/BonjourResolverTimeout,255,1", "OK",
         "CONFIG_READ_INT,/General/BonjourResolverTimeout,2", "255", "255"},
        {"CONFIG_WRITE_INT,/General/BonjourResolverTimeout,0,1", "OK",
         "CONFIG_READ_INT,/General/BonjourResolverTimeout,2", "1", "0"},
        {"CONFIG_WRITE_STRING,/General/AutoUseDelaySec,5s", "OK", "CONFIG_READ_STRING,/General/AutoUseDelaySec,0", "5s",
         "5s"},
        {"CONFIG_WRITE_STRING,/General/AutoUseDelaySec,40000000", "OK", "CONFIG_READ_STRING,/General/AutoUseDelaySec,0",
         "40000000", "40000000"},
        {"CONFIG_WRITE_STRING,/General/AutoUseDelaySec,-3", "OK", "CONFIG_READ_STRING,/General/AutoUseDelaySec,0", "0",
         "-3"},
        {"CONFIG_WRITE_STRING,/General/RetryAutoUseDelaySec,0", "OK",
         "CONFIG_READ_STRING,/General/RetryAutoUseDelaySec,2", "0", "0"},
        {"CONFIG_WRITE_STRING,/General/SSLPort,7574,70000", "OK", "CONFIG_READ_STRING,/General/SSLPort,7574",
         "7574,70000", "7574,70000"},
        {"CONFIG_WRITE_STRING,/General/SSLPort,https", "OK", "CONFIG_READ_STRING,/General/SSLPort,7574", "https",
         "https"},
    };
    const RequestOrigin owner = RequestOrigin::peer(geteuid());  // the TLS port list is the owner's to write
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        EXPECT_EQ(ask(c.write, owner), c.answer);
        EXPECT_EQ(ask(c.read, owner), c.readBack);
        // The key is the text between the first and the second comma of the write request.
        wxString key = wxString::FromUTF8(c.write).AfterFirst(',').BeforeFirst(','), stored;
        // configReadStoredString tells whether the key is present in the file at all, and gives
        // its raw text.
        EXPECT_EQ(app->configReadStoredString(key, &stored), c.stored != nullptr);
        EXPECT_EQ(stored, wxString::FromUTF8(c.stored ? c.stored : ""));
    }
}

TEST_F(CommandSetTest, ReportsFollowTheSwitchesAndTheServiceFlag) {
    // A server that is not a service, on the same app, so LIST ends with the not-a-service line.
    CommandServer desktop(app.get(), false);
    app->configWriteBool("/General/AutoFind", false);
    app->configWriteBool("/AutoShare/All", true);
    app->configWriteBool("/General/ReverseLookup", true);
    commandtexts::Switches on;
    // Only these two switches are on: AutoFind was written false, and both SSL reverse and
    // auto-find stay off.
    on.autoUseAll = true;
    on.reverse = true;
    // HELP and LIST are sent directly on another thread, without an origin.
    wxString help = runOffMainThread([&desktop] { return desktop.processIPCRequest("HELP"); });
    EXPECT_EQ(help.utf8_string(), commandtexts::help("Quorvane", on));
    wxString list = runOffMainThread([&desktop] { return desktop.processIPCRequest("LIST"); });
    EXPECT_TRUE(list.EndsWith("Auto-Find currently off\nAuto-Use All currently on\nReverse Lookup currently on\n"
                              "Reverse SSL Lookup currently off\nQuorvane Client not running as a service"))
        << list;
    // "REVERSE ON" while on changes nothing, "REVERSE OFF" posts the toggle.
    EXPECT_EQ(ask("REVERSE ON"), "OK");
    EXPECT_EQ(log->take(), Events{});
    EXPECT_EQ(ask("reverse off"), "OK");
    // The toggle is posted once, by the lowercase "reverse off".
    EXPECT_EQ(log->take(), Events{"60"});
    // GET CLIENT STATE answers the same XML the app produces itself.
    EXPECT_EQ(ask("GET CLIENT STATE"), app->getStateAsUtf8XML());
}

TEST_F(CommandSetTest, DeviceAddressForms) {
    struct Case {
        const char* text;
        bool valid;
        uint32_t address;
        uint16_t connectionId;
    };
    // A bare number holds the device address in its low 32 bits and the connection id in bits 32
    // to 47. So 4294967410 = 2^32 + 114 gives address 114 on connection 1, and 114 alone gives
    // connection 0. A name form accepts a blank after the dot but not a trailing blank, and its
    // address must fit in 32 bits.
    const Case cases[] = {
        {"myhub.7", true, 7, 1},
        {"MyHub.7", true, 7, 1},
        {"hub.local.3", true, 3, 2},
        {"myhub. 7", true, 7, 1},
        {"myhub.7 ", false, 0, 0},
        {"myhub.4294967295", true, 4294967295u, 1},
        {"myhub.4294967296", false, 0, 0},
        {"myhub.+7", false, 0, 0},
        {"unknown.7", false, 0, 0},
        {".7", false, 0, 0},
        {"4294967410", true, 114, 1},
        {"114", true, 114, 0},
        {"281479271677953", true, 1, 1},  // 2^48 + 2^32 + 1: bits above 47 are ignored
        {"18446744073709551615", true, 4294967295u, 65535},
        {"18446744073709551616", false, 0, 0},
        {"-1", false, 0, 0},
        {"", false, 0, 0},
        {"12ab", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t address = 0;
        uint16_t connectionId = 0;
        // The outputs are compared only for the valid cases.
        EXPECT_EQ(server->determineQualifiedAddress(c.text, &address, &connectionId), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(connectionId, c.connectionId);
    }
}

TEST_F(CommandSetTest, UseAndStopUsingAnswerFromTheDeviceEvent) {
    struct Case {
        const char* name;
        const char* request;
        uint8_t state;
        bool byThisClient;
        const char* answer;
    };
    const Case cases[] = {
        {"used by this client", "USE,myhub.7", 3, true, "OK"},
        {"used by another client", "USE,myhub.7", 3, false, "FAILED"},
        {"still free", "USE,myhub.7", 1, true, "FAILED"},
        {"stopped", "STOP USING,myhub.7", 1, true, "OK"},
        {"still in use", "STOP USING,myhub.7", 3, true, "FAILED"},
    };
    // The second wait is 600 ms, and an OK must arrive within 500 ms of the event, so it has to
    // come from the event, not from the wait running out.
    server->setWaits(5s, 600ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandServer* s = server.get();
        // The request blocks until its outcome, so it runs on its own thread while this thread
        // pumps events.
        auto future = std::async(std::launch::async, [s, &c] { return s->processIPCRequest(c.request); });
        // The device event is posted only after the server has registered exactly one pending
        // outcome.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return server->pendingOutcomes() == 1; }));
        DeviceEvent device;
        device.connectionId = 1;
        device.address = 7;
        device.state = c.state;
        device.connectionUUID[0] = 9;
        // The same first UUID byte on both fields (9 and 9) is the "this client" case; 8 is the
        // "another client" case.
        device.boundConnectionUUID[0] = c.byThisClient ? 9 : 8;
        Bus::post<EVT_DEVICE_STATE_CHANGE>(device);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(future.get(), c.answer);
        if (std::string(c.answer) == "OK") {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
        }
        // Each answer leaves no pending outcome behind.
        EXPECT_EQ(server->pendingOutcomes(), 0u);
    }
}

TEST_F(CommandSetTest, OutcomeEventsArePassedOnToLaterReceivers) {
    BusLog older;  // bound before the server below, so it runs after the server's handlers
    CommandServer newer(app.get(), false);
    DeviceEvent device;
    device.connectionId = 1;
    device.address = 7;
    Bus::post<EVT_DEVICE_STATE_CHANGE>(device);
    Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SN1", "list"));
    // The older log sees both events after the newer server has handled them, so the server passes
    // them on.
    EXPECT_EQ(older.take(), (Events{"15 <other record>", "78 <other record>"}));
}

TEST_F(CommandSetTest, ListReverseAnswersWithTheServersList) {
    CommandServer* s = server.get();
    // The second wait is 3 s here.
    server->setWaits(5s, 3s);
    auto future = std::async(std::launch::async, [s] { return s->processIPCRequest("LIST REVERSE,SN1"); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server->pendingOutcomes() == 1; }));
    // SN10 begins with SN1 but is another serial: only the acknowledgement with the exact serial
    // answers the request.
    Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SN10", "wrong\n"));
    Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SN1", "10.0.0.1:7573\n"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    // The answer is that server's list text, unchanged.
    EXPECT_EQ(future.get(), "10.0.0.1:7573\n");
}

TEST_F(CommandSetTest, SerializedEventsAcceptOnlyForwardedIdsWithTheirOwnRecord) {
    struct Case {
        const char* xml;
        const char* answer;
        Events events;
    };
    // A missing or non-numeric eventId reads as 0, a negative one is kept as it is, and any id
    // with a class it is not paired with is refused.
    const Case cases[] = {
        {"<QualifiedAddressPayload eventId=\"59\" address=\"7\" connectionId=\"1\"/>", "OK",
         {"59 QualifiedAddress 7@1"}},
        {"<StringPayload eventId=\"63\" string=\"hello\"/>", "OK", {"63 String 'hello'"}},
        {"<IgnoreDevicePayload eventId=\"73\" idVendor=\"1\" idProduct=\"2\" connectionId=\"1\" deviceSerial=\"s\" "
         "qualifyBySerial=\"true\"/>",
         "OK",
         {"73 IgnoreDevice 1:2@1 s 1"}},
        {"<AddressConnIdStringPayload eventId=\"82\" address=\"7\" connectionId=\"1\" string=\"pw &amp; more\"/>",
         "OK",
         {"82 AddressConnIdString 7@1 pw & more"}},
        {"<SetDeviceNicknamePayload eventId=\"25\" address=\"7\" connectionId=\"1\" nickname=\"N\"/>", "OK",
         {"25 SetDeviceNickname 7@1 N"}},
        {"<ToggleAutoUsePayload eventId=\"51\" serverSerial=\"SN\" address=\"7\" connectionId=\"1\"/>", "OK",
         {"51 ToggleAutoUse SN 7@1"}},
        {"<RenameServerPayload eventId=\"18\" serverSerial=\"SN\" serverName=\"New\"/>", "OK",
         {"18 RenameServer SN New"}},
        {"<HostPortPayload eventId=\"22\" host=\"h\" port=\"7\"/>", "OK", {"22 HostPort 'h' 7"}},
        {"<ReversePayload eventId=\"76\" serverSerial=\"SN\" clientHost=\"c\" clientPort=\"9\"/>", "OK",
         {"76 Reverse SN 'c' 9"}},
        // refused: ids the front end does not forward, another record class, ids without a record
        {"<QualifiedAddressPayload eventId=\"89\" address=\"7\" connectionId=\"1\"/>",
         "ERROR: event 89 with QualifiedAddressPayload is not accepted", {}},
        {"<StringPayload eventId=\"58\" string=\"x\"/>", "ERROR: event 58 with StringPayload is not accepted", {}},
        {"<NoPayload eventId=\"48\"/>", "ERROR: event 48 with NoPayload is not accepted", {}},
        {"<StringPayload eventId=\"87\"/>", "ERROR: event 87 with StringPayload is not accepted", {}},
        {"<StringPayload string=\"x\"/>", "ERROR: event 0 with StringPayload is not accepted", {}},
        {"<StringPayload eventId=\"sixty-three\"/>", "ERROR: event 0 with StringPayload is not accepted", {}},
        {"<StringPayload eventId=\"-63\"/>", "ERROR: event -63 with StringPayload is not accepted", {}},
        {"<IPCRequestPayload eventId=\"91\"/>", "ERROR: event 91 with IPCRequestPayload is not accepted", {}},
        // not XML
        {"", "ERROR:XML load failed", {}},
        {"not xml", "ERROR:XML load failed", {}},
        {"<!-- only a comment -->", "ERROR:XML load failed", {}},
        {"<StringPayload eventId=\"63\"><x></StringPayload>", "ERROR:XML load failed", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(ask(std::string("EVT,") + c.xml), c.answer);
        EXPECT_EQ(log->take(), c.events);
    }
}

TEST_F(CommandSetTest, ProtectedConfigurationKeysNeedRootOrTheClientsOwnUser) {
    const RequestOrigin pipe = RequestOrigin::unknown();
    const RequestOrigin owner = RequestOrigin::peer(geteuid());
    const RequestOrigin root = RequestOrigin::peer(0);
    const RequestOrigin stranger = RequestOrigin::peer(geteuid() + 4242);
    // The refusal texts differ for an unknown origin and for another user's origin.
    const std::string fromPipe = ConfigKeyGuard::refusedFromUnknownPeer;
    const std::string fromStranger = ConfigKeyGuard::refusedForPeer;
    // Both protected values are stored directly, and the last checks show that no refused request
    // changed them.
    app->configWriteString("/Events/PreBind", "echo hook");
    app->configWriteString("/General/PresavedPasswords", "secret");
    struct Case {
        const char* request;
        RequestOrigin origin;
        std::string answer;
    };
    // Keys are matched after normalization: case, doubled slashes, "." and ".." segments and a
    // missing leading slash all still reach /Events, and so does "/Events /PreBind" with a blank.
    // Only the top-level section is protected, so "/Test/Events" passes. A key containing a
    // newline, the root key "/" and a path that climbs above the root are all invalid.
    const Case cases[] = {
        {"CONFIG_READ_STRING,/Events/PreBind", pipe, fromPipe},
        {"CONFIG_READ_STRING,/Events/PreBind", stranger, fromStranger},
        {"CONFIG_READ_STRING,/Events/PreBind", owner, "echo hook"},
        {"CONFIG_READ_STRING,/Events/PreBind", root, "echo hook"},
        {"CONFIG_WRITE_STRING,/Events/PreBind,rm -rf ~", pipe, fromPipe},
        {"CONFIG_WRITE_STRING,events/PreBind,rm", pipe, fromPipe},
        {"CONFIG_WRITE_STRING,//EVENTS//PreBind,rm", pipe, fromPipe},
        {"CONFIG_WRITE_STRING,/Test/../Events/PreBind,rm", pipe, fromPipe},
        {"CONFIG_WRITE_STRING,/../../Events/./PreBind,rm", pipe, fromPipe},
        {"CONFIG_WRITE_STRING,/Events /PreBind,rm", pipe, fromPipe},
        {"CONFIG_WRITE_BOOL,/Events/X,1", pipe, fromPipe},
        {"CONFIG_WRITE_INT,/Events/X,1,1", stranger, fromStranger},
        {"CONFIG_READ_BOOL,/Events/X", pipe, fromPipe},
        {"CONFIG_READ_LONG,/Events/X,1", pipe, fromPipe},
        {"CONFIG_READ_INT,/Events/X,1", pipe, fromPipe},
        {"CONFIG_READ_STRING,/General/PresavedPasswords", pipe, fromPipe},
        {"CONFIG_READ_STRING,/general/./presavedpasswords", stranger, fromStranger},
        {"CONFIG_READ_STRING,/General/PresavedPasswords", owner, "secret"},
        {"CONFIG_WRITE_STRING,/General/PresavedPasswords,", pipe, fromPipe},  // would forget them all
        {"CONFIG_WRITE_STRING,/Test/Events,x", pipe, "OK"},               // only the top-level section
        {"CONFIG_WRITE_STRING,/Test/a\n[Events]\nPreBind,x", owner, ConfigKeyGuard::invalidKey},
        {"CONFIG_WRITE_STRING,/,x", owner, ConfigKeyGuard::invalidKey},
        {"CONFIG_READ_STRING,/Test/../..", owner, ConfigKeyGuard::invalidKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request, c.origin), c.answer);
    }
    EXPECT_EQ(app->configReadString("/Events/PreBind", ""), "echo hook");
    EXPECT_EQ(app->configReadString("/General/PresavedPasswords", "gone"), "secret");
}

TEST_F(CommandSetTest, ClientHookChangesNeedRootOrTheClientsOwnUser) {
    // Hook changes have their own refusal texts, for an unknown origin and for another user.
    const std::string fromPipe = ConfigKeyGuard::hookChangeRefusedFromUnknownPeer;
    const std::string fromStranger = ConfigKeyGuard::hookChangeRefusedForPeer;
    // The serialized form of the same onClientBind custom event, which is held to the same rule.
    const std::string hookXml =
        "EVT,<AddressConnIdStringPayload eventId=\"84\" address=\"7\" connectionId=\"1\" string=\"onClientBind=id\"/>";
    struct Case {
        const char* name;
        std::string request;
        RequestOrigin origin;
        std::string answer;
        std::vector<std::string> events;
    };
    // Only the owner may send onClientBind; a custom event with other text, such as "port=on",
    // passes from any origin.
    const Case cases[] = {
        {"hook from the pipes", "CUSTOM EVENT,myhub.7,onClientBind=id", RequestOrigin::unknown(), fromPipe, {}},
        {"hook from another user", "CUSTOM EVENT,myhub.7,onClientBind=id", RequestOrigin::peer(geteuid() + 4242),
         fromStranger, {}},
        {"hook from the owner", "CUSTOM EVENT,myhub.7,onClientBind=id", RequestOrigin::peer(geteuid()), "OK",
         {"84 AddressConnIdString 7@1 onClientBind=id"}},
        {"serialized hook from the pipes", hookXml, RequestOrigin::unknown(), fromPipe, {}},
        {"server event from the pipes", "CUSTOM EVENT,myhub.7,port=on", RequestOrigin::unknown(), "OK",
         {"84 AddressConnIdString 7@1 port=on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.request, c.origin), c.answer);
        EXPECT_EQ(log->take(), c.events);
    }
}

TEST_F(CommandSetTest, ProtectedCommandsNeedRootOrTheClientsOwnUser) {
    const RequestOrigin pipe = RequestOrigin::unknown();
    const RequestOrigin owner = RequestOrigin::peer(geteuid());
    const RequestOrigin stranger = RequestOrigin::peer(geteuid() + 4242);
    auto refused = [](const RequestOrigin& origin, const char* action) {
        return OwnerCheck::refusal(origin, action).utf8_string();
    };
    // Event 82 with an empty string forgets saved passwords: address 0 on connection 0 forgets all
    // of them, and 7@1 forgets only that device's. A non-empty string saves a password and is open
    // to any origin.
    const std::string forgetAll =
        "EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"0\" connectionId=\"0\" string=\"\"/>";
    const std::string forgetOne =
        "EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"7\" connectionId=\"1\" string=\"\"/>";
    const std::string save =
        "EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"7\" connectionId=\"1\" string=\"pw\"/>";
    struct Case {
        const char* name;
        std::string request;
        RequestOrigin origin;
        std::string answer;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"clear log from the pipes", "CLEAR LOG", pipe, refused(pipe, "clearing the log"), {}},
        {"clear log from another user", "clear log", stranger, refused(stranger, "clearing the log"), {}},
        {"clear log from the owner", "CLEAR LOG", owner, "OK", {"43"}},
        {"forget all from another user", forgetAll, stranger, refused(stranger, "forgetting saved passwords"), {}},
        {"forget one from the pipes", forgetOne, pipe, refused(pipe, "forgetting saved passwords"), {}},
        {"forget all from the owner", forgetAll, owner, "OK", {"82 AddressConnIdString 0@0 "}},
        {"saving a password stays open", save, stranger, "OK", {"82 AddressConnIdString 7@1 pw"}},
        {"delete on exit from another user", "DELETE_CONFIG_ON_EXIT", stranger,
         refused(stranger, "deleting the configuration"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.request, c.origin), c.answer);
        EXPECT_EQ(log->take(), c.events);
    }
    EXPECT_FALSE(app->flags.deleteConfigOnExit);
    // The owner may set the flag.
    EXPECT_EQ(ask("DELETE_CONFIG_ON_EXIT", owner), "OK");
    EXPECT_TRUE(app->flags.deleteConfigOnExit);
    // Clears the flag again before TearDown destroys the app.
    app->flags.deleteConfigOnExit = false;
}

TEST_F(CommandSetTest, ConfigurationReadsAnswerTheStoredTextUnexpanded) {
    ::setenv("QV_TEST_SECRET", "42", 1);
    // The stored text keeps the variable references exactly as written.
    EXPECT_EQ(ask("CONFIG_WRITE_STRING,/Test/Env,${HOME}|$QV_TEST_SECRET"), "OK");
    EXPECT_EQ(ask("CONFIG_READ_STRING,/Test/Env"), "${HOME}|$QV_TEST_SECRET");
    EXPECT_EQ(ask("CONFIG_WRITE_STRING,/Test/Number,$QV_TEST_SECRET"), "OK");
    // The stored text "$QV_TEST_SECRET" is not a number, so the integer read answers the default
    // 7, and the bool read answers FALSE, although the variable expands to 42.
    EXPECT_EQ(ask("CONFIG_READ_LONG,/Test/Number,7"), "7");
    EXPECT_EQ(ask("CONFIG_READ_BOOL,/Test/Number,0"), "FALSE");
    // The app's own read expands the references, which the command reads never do.
    EXPECT_EQ(app->configReadString("/Test/Env", ""), wxString::FromUTF8(::getenv("HOME")) + "|42")
        << "the client's own reads keep the expansion";
    ::unsetenv("QV_TEST_SECRET");
}
