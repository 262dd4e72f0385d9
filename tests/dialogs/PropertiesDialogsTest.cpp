// The device and server properties dialogs, driven inside their modal loops.
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "ModelFeed.h"
#include "dialogs/DevicePropertiesController.h"
#include "dialogs/ServerPropertiesController.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/ToggleNexlumePayload.h"
#include "support/BusRecorder.h"

namespace {
// Declared ahead because the fixture's showDevice uses it before its definition below.
DeviceEvent deviceEvent(uint8_t state);

// The dialogs follow a model that shows connection 3 with its device 21 in use by this client.
class PropertiesDialogs : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // A skipped fixture binds nothing and builds no model.
        if (IsSkipped()) return;
        // Bound so that events posted on the bus during a test update the model, as they would for
        // the main window's tree.
        feed.bindEvents();
        showDevice();
    }
    // Writes straight into the model rather than through the bus, so it can also be called again
    // to reset the state a previous case changed.
    void showDevice() {
        ConnectionEvent connection;
        connection.connectionId = 3;
        connection.state = ConnectionStateBits::connected | ConnectionStateBits::loggedIn;
        feed.model.applyConnection(connection);
        feed.model.applyDevice(deviceEvent(3));
    }
    ModelFeed feed;
};

DeviceEvent deviceEvent(uint8_t state) {
    DeviceEvent d;
    d.connectionId = 3;
    d.address = 21;
    d.state = state;
    d.product = "Receiver";
    d.vendor = "Maker";
    d.idVendor = 0x046d;
    d.idProduct = 0xc52b;
    d.deviceSerial = "ABC123";
    d.connectionUUID.fill(3);
    // Both UUIDs use the same fill, so the device counts as bound to this client's connection.
    d.boundConnectionUUID.fill(3);  // used by this client when the in-use bit is set
    return d;
}

wxString inUseLabel() {
    auto* label = DialogFixture::control<wxStaticText>("inUseLabel");
    // An empty string when the label is missing, so a step comparing it returns false and is
    // retried rather than crashing.
    return label ? label->GetLabel() : wxString();
}

void postConnection(uint16_t id, int state) {
    ConnectionEvent event;
    event.connectionId = id;
    event.state = state;
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(event);
}

TEST_F(PropertiesDialogs, DeviceTimeInUseCountsUpForItsOwnDeviceOnly) {
    BusRecorder bus({EVT_GET_TIME_IN_USE});
    wxString before, first, later;
    ModalScript script;
    script.waitFor("devicePropertiesDialog").then([&] {
        before = inUseLabel();
        // Another device's answer first: not this device's time.
        Bus::post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(22, 3, 50));
        // 3725 seconds is 1 h 2 min 5 s, which is the "(01:02:05 ago)" expected below; the answer
        // for address 22 comes first and must leave the label alone.
        Bus::post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(21, 3, 3725));
        return true;
    });
    script.then([&] {
        first = inUseLabel();
        return first.Contains("ago)");
    });
    script.then([&] {
        later = inUseLabel();
        // Retried until the label reaches 01:02:06, one second later, which shows that the dialog
        // counts up by itself.
        return later.Contains("(01:02:06 ago)");
    });
    script.close(wxID_OK);
    // The script must be complete before this line: the modal loop runs inside the construction,
    // and the script's timer drives it from there.
    DevicePropertiesController dialog(&app, frame, feed.model, DeviceTreeItemData(deviceEvent(3), ""), 4, 3, 8);
    // Handles what the dialog and the script left queued before the recorder is read.
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    // Exactly one request, and it is for this dialog's device at address 21.
    ASSERT_EQ(bus.payloads<EVT_GET_TIME_IN_USE>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_GET_TIME_IN_USE>()[0].address, 21u);
    EXPECT_EQ(before, "You are using this device");
    EXPECT_TRUE(first.StartsWith("You are using this device\nSince ")) << first;
    EXPECT_TRUE(first.EndsWith("(01:02:05 ago)")) << first;
    EXPECT_EQ(later.Freq('\n'), 1u) << later;  // the since line is replaced, not added
}

TEST_F(PropertiesDialogs, DeviceOnAnOlderServerIsNotAskedItsTime) {
    BusRecorder bus({EVT_GET_TIME_IN_USE});
    wxString name, vendorId;
    ModalScript script;
    script.waitFor("devicePropertiesDialog").then([&] {
        name = control<wxTextCtrl>("nameTextCtrl")->GetValue();
        vendorId = control<wxTextCtrl>("vendorIdTextCtrl")->GetValue();
        return true;
    });
    script.close(wxID_OK);
    // Differs from the previous test only in the last argument, 7 instead of 8, and no time
    // request goes out.
    DevicePropertiesController dialog(&app, frame, feed.model, DeviceTreeItemData(deviceEvent(3), ""), 4, 3, 7);
    testsupport::pumpPending();
    EXPECT_EQ(bus.count(EVT_GET_TIME_IN_USE), 0u);
    EXPECT_EQ(name, "Receiver");
    // The vendor id 0x046d is shown with upper-case hex digits.
    EXPECT_EQ(vendorId, "0x046D");
}

struct NicknameCase {
    const char* name;
    const char* typed;
    // ok chooses between OK and Cancel in the prompt; byAddress sets the QualifyNicknameByAddress
    // setting.
    bool ok, byAddress;
    // sent and refused are the expected outcomes: one nickname request, or one message box.
    bool sent, refused;
};

TEST_F(PropertiesDialogs, DeviceNicknamePrompt) {
    // Typing the current name "Old" sends nothing, a comma is refused with a message box, and an
    // accepted new name is sent either by the device's ids or, with the setting on, by its address
    // alone.
    const NicknameCase cases[] = {
        {"sameName", "Old", true, false, false, false}, {"cancelled", "New", false, false, false, false},
        {"comma", "a,b", true, false, false, true},     {"byIds", "New", true, false, true, false},
        {"byAddress", "New", true, true, true, false},
    };
    for (const NicknameCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.set("/General/QualifyNicknameByAddress", c.byAddress ? "1" : "0");
        BusRecorder bus({EVT_SET_DEVICE_NICKNAME, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        DeviceEvent device = deviceEvent(1);
        device.nickname = "Old";
        ModalScript script;
        // The click is queued, so the prompt opens its own loop outside the step, and answerText
        // waits until that prompt is the top modal.
        script.waitFor("devicePropertiesDialog").click("renameDeviceLink").answerText(c.typed, c.ok);
        // Waits for the properties dialog to be on top again, so that close ends it and not a
        // prompt that is still open.
        script.waitFor("devicePropertiesDialog").close(wxID_OK);
        DevicePropertiesController dialog(&app, frame, feed.model, DeviceTreeItemData(device, ""), 5, 0, 0);
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        const auto sent = bus.payloads<EVT_SET_DEVICE_NICKNAME>();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        ASSERT_EQ(bus.count(EVT_DISPLAY_SINGLE_MESSAGE_BOX), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].text,
                      "Sorry, the nickname cannot contain a comma.");
            EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].style, 260);
        }
        if (!c.sent) continue;
        EXPECT_EQ(sent[0].nickname, "New");
        EXPECT_EQ(sent[0].address, 21u);
        // Qualified by address, the ids are sent as 0xFFFF and the serial as empty; otherwise the
        // device's own ids and serial are sent.
        EXPECT_EQ(sent[0].idVendor, c.byAddress ? 0xFFFF : 0x046d);
        EXPECT_EQ(sent[0].idProduct, c.byAddress ? 0xFFFF : 0xc52b);
        EXPECT_EQ(sent[0].deviceSerial, c.byAddress ? "" : "ABC123");
    }
}

TEST_F(PropertiesDialogs, DeviceDialogFollowsItsDeviceAndClosesOnlyForItsOwnEnds) {
    struct Case {
        const char* name;
        std::function<void()> post;
        bool closes;
    };
    const Case cases[] = {
        {"deviceGone", [] { Bus::post<EVT_DEVICE_STATE_CHANGE>(deviceEvent(0)); }, true},
        {"otherDeviceGone",
         [] {
             DeviceEvent other = deviceEvent(0);
             other.address = 22;
             Bus::post<EVT_DEVICE_STATE_CHANGE>(other);
         },
         false},
        {"connectionClosed", [] { postConnection(3, 8); }, true},
        {"otherConnectionClosed", [] { postConnection(4, 8); }, false},
        {"ownConnectionOtherState", [] { postConnection(3, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the model for each case, since cases such as deviceGone change it through the
        // bus.
        showDevice();
        // Stays true unless the dialog is still open after the events settle, in which case the
        // step below ends it itself.
        bool closedByEvent = true;
        ModalScript script;
        script.waitFor("devicePropertiesDialog").then([&] {
            c.post();
            return true;
        });
        // settle makes sure the post and whatever its handlers queue have all run before the
        // dialog is checked.
        script.settle().then([&] {
            wxDialog* top = ModalScript::topModal();
            if (top) {
                closedByEvent = false;
                top->EndModal(wxID_OK);
            }
            return true;
        });
        DevicePropertiesController dialog(&app, frame, feed.model, DeviceTreeItemData(deviceEvent(3), ""), 5, 0, 0);
        // Read right after construction returns, which only happens once the modal loop has ended.
        EXPECT_EQ(closedByEvent, c.closes);
    }
}

TEST_F(PropertiesDialogs, DeviceRefreshShowsTheFreedDeviceAndLateEventsAfterCloseReachNoDialog) {
    wxString freed;
    ModalScript script;
    script.waitFor("devicePropertiesDialog").then([] {
        // Ten seconds in use, so the label gains an "ago)" line.
        Bus::post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(21, 3, 10));
        return true;
    });
    script.then([] { return inUseLabel().Contains("ago)"); });
    script.then([] {
        // Goes through the bus, so the feed updates the model and the dialog redraws from it.
        Bus::post<EVT_DEVICE_STATE_CHANGE>(deviceEvent(1));  // free now
        return true;
    });
    script.then([&] {
        freed = inUseLabel();
        return freed == "No one is using this device";
    });
    script.close(wxID_OK);
    {
        DevicePropertiesController dialog(&app, frame, feed.model, DeviceTreeItemData(deviceEvent(3), ""), 5, 0, 0);
        ASSERT_TRUE(script.finished());
    }
    // Answers and changes that arrive after the dialog went find no binding (the sanitizers would see one).
    Bus::post<EVT_DEVICE_STATE_CHANGE>(deviceEvent(0));
    postConnection(3, 8);
    Bus::post<EVT_GET_TIME_IN_USE_ACK>(GetTimeInUseAckPayload(21, 3, 10));
    Bus::post<EVT_SERVER_CONFIG_CHANGE>(ServerConfigChangedEvent());
    // A bare thread event with this id and no payload, queued straight onto the bus.
    auto* list = new wxThreadEvent(wxEVT_THREAD, EVT_LIST_IGNORED_DEVICES_ACK);
    Bus::queue(list);
    testsupport::pumpPending();
    EXPECT_EQ(freed, "No one is using this device");
}

// ---- server properties ----------------------------------------------------------------------------------

ConnectionTreeItemData serverRecord() {
    ConnectionEvent e;
    e.connectionId = 5;
    e.serverName = "Hub Five";
    e.serverSerial = "SER-5";
    e.host = "127.0.0.1";
    e.port = 7575;
    e.state = 2;
    e.serverMajor = 5;
    e.serverMinor = 4;
    e.serverRevision = 7;
    // Connected 100 seconds ago, so the connected-for field ends in " sec".
    e.connectedTime = wxDateTime::Now().GetTicks() - 100;
    e.nexlumeAvailable = true;
    e.nexlumeEnabled = true;
    // No authorization status yet, so the dialog's own status timer finds none and asks the server
    // to switch Nexlume off.
    e.nexlumeAuthorized = 0;
    // Id bytes run 1 to 16.
    for (int i = 0; i < 16; ++i) e.nexlumeId[size_t(i)] = uint8_t(i + 1);
    e.nexlumePin = {0, 0, 1, 2};
    return ConnectionTreeItemData(e);
}

wxString fieldText(const char* name) {
    auto* field = DialogFixture::control<wxTextCtrl>(name);
    return field ? field->GetValue() : wxString("<none>");
}

TEST_F(PropertiesDialogs, ServerSilentAboutNexlumeIsAskedToSwitchItOff) {
    BusRecorder bus({EVT_DISABLE_NEXLUME, EVT_TOGGLE_NEXLUME});
    wxString address, status, connectedFor;
    ModalScript script;
    script.waitFor("serverPropertiesDialog").then([&] {
        address = fieldText("nexlumeTextCtrl");
        connectedFor = fieldText("connectedForTextCtrl");
        return true;
    });
    script.then([&] {
        status = control<wxHyperlinkCtrl>("nexlumeStatusLink")->GetLabel();
        return status == "Nexlume unavailable from this server";
    });
    // Retried until the dialog's status timer has sent its request.
    script.then([&] { return bus.count(EVT_TOGGLE_NEXLUME) == 1; });
    script.close(wxID_OK);
    ServerPropertiesController dialog(&app, frame, feed.model, serverRecord());
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(address, "8DfbjXLth7APvt3qQPgtf-115T");
    EXPECT_TRUE(connectedFor.EndsWith(" sec"));
    // The dialog asks its server itself: one request, no broadcast to itself first.
    EXPECT_EQ(bus.order(), (std::vector<EventId>{EVT_TOGGLE_NEXLUME}));
    EXPECT_EQ(bus.payloads<EVT_TOGGLE_NEXLUME>()[0].serverSerial, "SER-5");
    EXPECT_FALSE(bus.payloads<EVT_TOGGLE_NEXLUME>()[0].on);
}

TEST_F(PropertiesDialogs, ServerDisableNexlumeEventAsksTheShownServerToSwitchItOff) {
    ConnectionTreeItemData record = serverRecord();
    record.nexlumeAuthorized = 1;  // the status is in: the dialog's own timer asks nothing
    BusRecorder bus({EVT_TOGGLE_NEXLUME});
    ModalScript script;
    script.waitFor("serverPropertiesDialog").then([] {
        // A signal with no payload; the dialog answers it with a toggle for the server it shows.
        Bus::postSignal<EVT_DISABLE_NEXLUME>();
        return true;
    });
    script.then([&] { return bus.count(EVT_TOGGLE_NEXLUME) == 1; });
    script.close(wxID_OK);
    ServerPropertiesController dialog(&app, frame, feed.model, record);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(bus.payloads<EVT_TOGGLE_NEXLUME>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_TOGGLE_NEXLUME>()[0].serverSerial, "SER-5");
    EXPECT_FALSE(bus.payloads<EVT_TOGGLE_NEXLUME>()[0].on);
}

TEST_F(PropertiesDialogs, ServerStatusInTimeKeepsNexlumeAndItsSwitchAsksTheServer) {
    BusRecorder bus({EVT_DISABLE_NEXLUME, EVT_TOGGLE_NEXLUME, EVT_PERFORM_RENAME_SERVER});
    wxString linkAfterStatus, textAfterSwitch, nameAfterChange;
    // Starts at 99, so if the counting step never ran the check below fails rather than passing by
    // default.
    size_t togglesAfterTick = 99;
    ModalScript script;
    script.waitFor("serverPropertiesDialog").then([] {
        ConnectionTreeItemData record = serverRecord();
        ServerConfigChangedEvent change;
        change.connectionId = 5;
        change.serverName = "Hub Five";
        change.nexlumeAvailable = true;
        change.nexlumeEnabled = true;
        // The same id and pin as the record the dialog was opened with, so only the authorization
        // changes.
        change.nexlumeId = record.nexlumeId;
        change.nexlumePin = record.nexlumePin;
        change.nexlumeAuthorized = 1;
        Bus::post<EVT_SERVER_CONFIG_CHANGE>(change);
        return true;
    });
    script.then([&] {
        linkAfterStatus = control<wxHyperlinkCtrl>("nexlumeLink")->GetLabel();
        return linkAfterStatus == "(Disable)";
    });
    // The status timer's tick comes now, as it would 2.5 s after the first render: the status arrived in time,
    // so it asks nothing of the server (the counts below).
    script.then([] {
        // Built on the dialog with id 2 and never started; calling Notify delivers one timer event
        // to the dialog at once, and the timer goes away at the end of the step.
        wxTimer statusTimer(ModalScript::topModal(), 2);
        statusTimer.Notify();
        return true;
    });
    // Lets whatever the tick queued be handled before the toggles are counted.
    script.settle().then([&] {
        togglesAfterTick = bus.count(EVT_TOGGLE_NEXLUME);
        return true;
    });
    script.click("nexlumeLink").then([&] {
        textAfterSwitch = fieldText("nexlumeTextCtrl");
        // Retried until the switch's click has been handled and the field shows the wait text.
        return textAfterSwitch == "Please wait...";
    });
    // The first rename keeps the current name "Hub Five" and must send nothing; only "Renamed"
    // gives the single rename request checked below.
    script.click("renameServerLink").answerText("Hub Five").click("renameServerLink").answerText("Renamed");
    script.then([] {
        ServerConfigChangedEvent change;
        // Connection 6, while the dialog shows connection 5.
        change.connectionId = 6;  // another server's change
        change.serverName = "Other";
        Bus::post<EVT_SERVER_CONFIG_CHANGE>(change);
        return true;
    });
    script.settle().then([&] {
        nameAfterChange = fieldText("nameTextCtrl");
        return true;
    });
    script.close(wxID_OK);
    ServerPropertiesController dialog(&app, frame, feed.model, serverRecord());
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(bus.count(EVT_DISABLE_NEXLUME), 0u);
    EXPECT_EQ(togglesAfterTick, 0u);
    ASSERT_EQ(bus.payloads<EVT_TOGGLE_NEXLUME>().size(), 1u);
    EXPECT_FALSE(bus.payloads<EVT_TOGGLE_NEXLUME>()[0].on);  // enabled: the switch turns it off
    ASSERT_EQ(bus.payloads<EVT_PERFORM_RENAME_SERVER>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_PERFORM_RENAME_SERVER>()[0].serverSerial, "SER-5");
    EXPECT_EQ(bus.payloads<EVT_PERFORM_RENAME_SERVER>()[0].serverName, "Renamed");
    // Still the first name, so neither the rename request nor the other server's change altered
    // the field.
    EXPECT_EQ(nameAfterChange, "Hub Five");
}

struct ServerRowsCase {
    const char* name;
    uint8_t major, minor;
    bool remoteAdmin, frontEnd;
    // The rows expected to be visible for that case.
    bool ignoreRow, configure, latency;
};

TEST_F(PropertiesDialogs, ServerRowsByVersionAdministrationAndFrontEnd) {
    const ServerRowsCase cases[] = {
        {"old3_8", 3, 8, false, false, false, false, true},
        {"new3_9", 3, 9, true, false, true, true, true},
        {"frontEnd", 4, 0, true, true, true, true, false},
    };
    for (const ServerRowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case and put back after the loop, so later tests run without the front-end
        // mode.
        app.flags.serviceFrontEnd = c.frontEnd;
        ConnectionTreeItemData record = serverRecord();
        record.serverMajor = c.major;
        record.serverMinor = c.minor;
        record.remoteAdmin = c.remoteAdmin;
        // With Nexlume unavailable, its field is expected hidden in every case.
        record.nexlumeAvailable = false;
        bool ignoreRow = false, configure = false, latency = false, nexlumeShown = true;
        ModalScript script;
        script.waitFor("serverPropertiesDialog").then([&] {
            wxWindow* link = control<wxHyperlinkCtrl>("manageIgnoresLink");
            // A row can be collapsed by a zero maximum size while still reported as shown, so both
            // are checked.
            ignoreRow = link->IsShown() && link->GetMaxSize() != wxSize(0, 0);
            configure = control<wxButton>("configureButton")->IsShown();
            latency = control<wxHyperlinkCtrl>("latencyLink")->IsShown();
            nexlumeShown = control<wxTextCtrl>("nexlumeTextCtrl")->IsShown();
            return true;
        });
        script.close(wxID_OK);
        ServerPropertiesController dialog(&app, frame, feed.model, record);
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(ignoreRow, c.ignoreRow);
        EXPECT_EQ(configure, c.configure);
        EXPECT_EQ(latency, c.latency);
        EXPECT_FALSE(nexlumeShown);
    }
    app.flags.serviceFrontEnd = false;
}

TEST_F(PropertiesDialogs, ServerActionsCloseOrRefuseAsTheModeSays) {
    struct Case {
        const char* name;
        bool frontEnd;
        const char* control;
        int id;            // the event expected
        bool closes;
        const char* text;  // the refusal's text
    };
    // Outside the front-end mode each action sends its event and closes the dialog; in front-end
    // mode configure and the switch are refused with a message box and the dialog stays open.
    const Case cases[] = {
        {"configure", false, "configureButton", EVT_SERVER_ADMIN_REQUEST, true, ""},
        {"latency", false, "latencyLink", EVT_SHOW_STATISTICS, true, ""},
        {"ignores", false, "manageIgnoresLink", EVT_DISPLAY_MANAGE_IGNORES_DIALOG, true, ""},
        {"configureFrontEnd", true, "configureButton", EVT_DISPLAY_SINGLE_MESSAGE_BOX, false,
         "Currently unavailable when running the client as a service"},
        {"switchFrontEnd", true, "nexlumeLink", EVT_DISPLAY_SINGLE_MESSAGE_BOX, false,
         "Cannot stop Nexlume when running the client as a service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.flags.serviceFrontEnd = c.frontEnd;
        ConnectionTreeItemData record = serverRecord();
        record.remoteAdmin = true;
        // With the status already in, the dialog's timer sends no toggle, so any toggle recorded
        // could only come from the click.
        record.nexlumeAuthorized = 1;
        BusRecorder bus({c.id, EVT_TOGGLE_NEXLUME});
        // Stays true unless the dialog is still open after the click has settled.
        bool closedByAction = true;
        std::vector<wxString> opened;
        ModalScript script;
        script.waitFor("serverPropertiesDialog").click(c.control).settle();
        script.then([&] {
            if (wxDialog* top = ModalScript::topModal()) {
                closedByAction = false;
                top->EndModal(wxID_OK);
            }
            return true;
        });
        // The link opener is recorded, and none of these actions may call it.
        ServerPropertiesController dialog(&app, frame, feed.model, record, [&](const wxString& url) { opened.push_back(url); });
        testsupport::pumpPending();
        EXPECT_EQ(closedByAction, c.closes);
        ASSERT_EQ(bus.count(c.id), 1u);
        EXPECT_EQ(bus.count(EVT_TOGGLE_NEXLUME), 0u);
        if (c.id == EVT_DISPLAY_SINGLE_MESSAGE_BOX) {
            EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].text, c.text);
            EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].style, 260);
        }
        if (c.id == EVT_DISPLAY_MANAGE_IGNORES_DIALOG) {
            // The ignores request names connection 5, the one the dialog shows.
            EXPECT_EQ(bus.payloads<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>()[0].connectionId, 5);
        }
        EXPECT_TRUE(opened.empty());
    }
    // Restores the default mode for later tests.
    app.flags.serviceFrontEnd = false;
}

// Keeps the integer of each administration request (the connection it is for).
struct AdminRequests {
    AdminRequests() { subscriptions.add<EVT_SERVER_ADMIN_REQUEST>(this, &AdminRequests::onRequest); }
    void onRequest(wxThreadEvent& event) {
        // The request's int, which the test below expects to be the connection id.
        connectionIds.push_back(event.GetInt());
        // Skipped so that the recorder and other handlers still receive the event.
        event.Skip();
    }
    std::vector<int> connectionIds;
    Bus::Subscriptions subscriptions;
};

TEST_F(PropertiesDialogs, ServerAdministrationRequestCarriesTheConnectionAndTheInfoLinkOpensOurPage) {
    AdminRequests requests;
    ConnectionTreeItemData record = serverRecord();
    record.remoteAdmin = true;
    record.nexlumeAuthorized = 1;
    BusRecorder bus({EVT_SERVER_ADMIN_REQUEST});
    std::vector<wxString> opened;
    ModalScript script;
    // The info link's click goes to the opener passed in below; the step waits until that opener
    // has been called.
    script.waitFor("serverPropertiesDialog").click("nexlumeLabelLink").then([&] { return !opened.empty(); });
    // There is no close step: the configure click ends the dialog, as the configure case of the
    // previous test expects.
    script.click("configureButton");
    ServerPropertiesController dialog(&app, frame, feed.model, record, [&](const wxString& url) { opened.push_back(url); });
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    // Exactly one page, the class's own information address.
    EXPECT_EQ(opened, std::vector<wxString>{ServerPropertiesController::nexlumeInformationUrl});
    EXPECT_TRUE(wxString(ServerPropertiesController::nexlumeInformationUrl).Contains(".example/"));
    ASSERT_EQ(bus.count(EVT_SERVER_ADMIN_REQUEST), 1u);
    // The request carries 5, the connection of the record shown.
    EXPECT_EQ(requests.connectionIds, std::vector<int>{5});
}
}  // namespace
