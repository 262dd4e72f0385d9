// The service front end's logic without a window: the comparison of two state reports (fed reports in the
// service's own printed form), the version gate it applies before it starts, and the exit's choice.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "foundation/StateBits.h"
#include "frontend/ServiceCommandApplication.h"
#include "frontend/ServiceStateDiff.h"
#include "frontend/ServiceVersionGate.h"

namespace {
// Connection id and address together name a device in the events, as in 2-6.
struct Device {
    int connectionId, address;
    const char* nickname;
    const char* comPort;  // nullptr: no serial port
};
struct Server {
    int connectionId;
    std::vector<Device> devices;
};

// A report as the service prints it: indented, one element per line.
wxString report(const std::vector<Server>& servers) {
    tinyxml2::XMLDocument document;
    auto* root = document.NewElement("state");
    document.InsertEndChild(root);
    for (const Server& s : servers) {
        auto* server = root->InsertNewChildElement("server");
        auto* connection = server->InsertNewChildElement("connection");
        connection->SetAttribute("connectionId", s.connectionId);
        // Connections get state 3 and devices state 1 throughout, which is why every event for a
        // present item carries those states.
        connection->SetAttribute("state", 3);
        connection->SetAttribute("ip", "127.0.0.1");
        for (const Device& d : s.devices) {
            auto* device = server->InsertNewChildElement("device");
            device->SetAttribute("address", d.address);
            device->SetAttribute("connectionId", d.connectionId);
            device->SetAttribute("state", 1);
            device->SetAttribute("nickname", d.nickname);
            // The port name is written only when given, so only such a device brings a 106 line.
            if (d.comPort) device->SetAttribute("comPortName", d.comPort);
            device->SetAttribute("autoUse", "not-set");
        }
        server->InsertNewChildElement("other");  // skipped
    }
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    document.Print(&printer);
    return wxString::FromUTF8(printer.CStr());
}

// "14:1:3" (connection id, state), "15:2-6:1:name" (key, state, nickname), "106:2-7:tty" (key, port name).
std::vector<std::string> describe(const std::vector<ServiceStateDiff::Change>& changes) {
    std::vector<std::string> out;
    for (const auto& change : changes) {
        if (auto* c = std::get_if<ConnectionEvent>(&change))
            out.push_back("14:" + std::to_string(c->connectionId) + ":" + std::to_string(c->state));
        else if (auto* d = std::get_if<DeviceEvent>(&change))
            out.push_back("15:" + std::to_string(d->connectionId) + "-" + std::to_string(d->address) + ":" +
                          std::to_string(d->state) + ":" + d->nickname.utf8_string());
        else {
            // Anything that is neither a connection nor a device event must be the port payload;
            // another alternative makes std::get throw and fails the test.
            const auto& p = std::get<AddressConnIdStringPayload>(change);
            out.push_back("106:" + std::to_string(p.connectionId) + "-" + std::to_string(p.address) + ":" +
                          p.string.utf8_string());
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

// One diff takes all the steps in turn, and each report is compared with the last one it accepted.
TEST(ServiceStateDiff, PostsWhatIsNewChangedOrGoneInDocumentOrder) {
    const Server empty{1, {}};
    // Device 2-7 alone has a serial port, and devices 2-5 and 2-7 have no nickname.
    const Server hub{2, {{2, 5, "", nullptr}, {2, 6, "cam", nullptr}, {2, 7, "", "tty.usbserial"}}};
    Server renamed = hub;
    renamed.devices[1].nickname = "camera";
    struct Step {
        const char* name;
        wxString report;
        bool parses;
        Lines events;
    };
    // The first report posts every connection, device and port in document order. The removed
    // server posts its connection with the closed state and each of its devices with state 0,
    // keeping the nickname last seen (camera), but posts no port line.
    const Step steps[] = {
        {"first answer: everything", report({empty, hub}), true,
         {"14:1:3", "14:2:3", "15:2-5:1:", "15:2-6:1:cam", "15:2-7:1:", "106:2-7:tty.usbserial"}},
        {"the same again: nothing", report({empty, hub}), true, {}},
        {"a nickname changes: that device", report({empty, renamed}), true, {"15:2-6:1:camera"}},
        {"a server goes: it and its devices", report({empty}), true,
         {"14:2:" + std::to_string(ConnectionStateBits::closed), "15:2-5:0:", "15:2-6:0:camera", "15:2-7:0:"}},
        {"not XML: refused, the previous answer forgotten", "<state><server>", false, {}},
        {"after that, everything again", report({empty}), true, {"14:1:3"}},
    };
    ServiceStateDiff diff;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<ServiceStateDiff::Change> changes;
        // A refused report posts nothing and returns false; the diff then compares the next report
        // with nothing, so it posts all of it again.
        EXPECT_EQ(diff.update(step.report, &changes), step.parses);
        EXPECT_EQ(describe(changes), step.events);
    }
}

// check takes three things: whether the service replied, its reply, and the error text to quote
// when it did not.
TEST(ServiceVersionGate, AcceptsFrom397AndSaysWhyOtherwise) {
    struct Case {
        const char* name;
        bool replied;
        const char* reply;
        bool accepted;
        const char* message;
    };
    // 3.10.0 passes, so the parts are compared as numbers, not text. A letter after the last
    // number is dropped from the version quoted, and a reply that is no version is quoted whole in
    // brackets.
    const Case cases[] = {
        {"3.9.7", true, "3.9.7", true, ""},
        {"3.10.0", true, "3.10.0", true, ""},
        {"5.4.7", true, "5.4.7", true, ""},
        {"3.9.6", true, "3.9.6", false,
         "You need to upgrade your client/service to at least version 3.9.7 to use the service GUI. The service is "
         "running 3.9.6"},
        {"2.9.9 with a suffix", true, "2.9.9b", false,
         "You need to upgrade your client/service to at least version 3.9.7 to use the service GUI. The service is "
         "running 2.9.9"},
        {"an older service", true, "ERROR: unknown command", false,
         "You need to upgrade your client/service to at least version 3.9.7 to use the service GUI (ERROR: unknown "
         "command)"},
        {"no answer", false, "", false,
         "There was an error communicating with the service, please restart the service (broken pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceVersionGate::Verdict verdict = ServiceVersionGate::check(c.replied, c.reply, "broken pipe");
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.message, c.message);
    }
}
}  // namespace

namespace {
// exitSwitches turns the two exit flags into command-line switches: -u for uninstall and -w for
// restart.
TEST(ServiceFrontEndExit, UninstallWinsOverRestart) {
    struct Case {
        const char* name;
        bool uninstall, restart;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"neither", false, false, {}},
        {"uninstall", true, false, {"-u"}},
        {"restart", false, true, {"-w"}},
        {"both", true, true, {"-u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh application, so no flag carries over from the row before.
        ServiceCommandApplication app;
        app.flags.uninstallServiceOnExit = c.uninstall;
        app.flags.restartServiceOnExit = c.restart;
        EXPECT_EQ(app.exitSwitches(), c.switches);
    }
}
}  // namespace
