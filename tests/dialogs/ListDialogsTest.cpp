// The reverse clients, ignored devices and manual server list dialogs, each driven inside its modal loop.
#include <wx/checkbox.h>

#include "DialogFixture.h"
#include "dialogs/ManageIgnoresDialogController.h"
#include "dialogs/ReverseClientsDialogController.h"
#include "dialogs/SpecifyHubsDialogController.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/HostPortPayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/ReversePayload.h"
#include "foundation/StringPayload.h"
#include "support/BusRecorder.h"

namespace {
// The fixture as is; each test runs a dialog's modal loop through a script armed beforehand.
class ListDialogs : public DialogFixture {};

// When row is null, host holds a fragment of the expected refusal message; an empty host means
// that no message is expected.
struct ReverseAddCase {
    const char* name;
    bool secure;
    const char* typed;
    bool ok;
    const char* row;  // null: nothing added
    const char* host;
    int port;
};
// With no port typed, a plain connection gets 7573 and a secure one 7572. A bare IPv6 address is
// bracketed in both the row and the host that is sent.
const ReverseAddCase kReverseAdds[] = {
    {"plainDefaultPort", false, "192.168.0.9", true, "192.168.0.9:7573", "192.168.0.9", 7573},
    {"tlsDefaultPort", true, "192.168.0.9", true, "192.168.0.9:7572", "192.168.0.9", 7572},
    {"givenPort", false, "10.0.0.9:9000", true, "10.0.0.9:9000", "10.0.0.9", 9000},
    {"cancelled", false, "10.0.0.9", false, nullptr, "", 0},
    {"bareIpv6InBrackets", false, "fe80::1", true, "[fe80::1]:7573", "[fe80::1]", 7573},
    {"bracketedIpv6WithPort", false, "[::1]:47330", true, "[::1]:47330", "[::1]", 47330},
    // OK on the placeholder: a message says what it is (Cancel: nothing, above).
    {"defaultTextLeft", false, "client_ip", true, nullptr, "\"client_ip\" only marks where the address goes", 0},
    // Refused with a message: nothing is listed or sent.
    {"empty", false, "", true, nullptr, "No address was entered", 0},
    {"words", false, "not an address!!", true, nullptr, "\"not an address!!\" is not a host name", 0},
    {"portOutOfRange", true, "10.0.0.9:70000", true, nullptr, "\"70000\" is not a port", 0},
    {"unclearIpv6", false, "::1:7573", true, nullptr, "\"::1:7573\" is not clear", 0},
};

TEST_F(ListDialogs, ReverseClientsAddOneEntryPerPrompt) {
    for (const ReverseAddCase& c : kReverseAdds) {
        SCOPED_TRACE(c.name);
        // The recorder exists before the dialog opens, so the list request sent at opening is
        // captured.
        BusRecorder bus({EVT_LIST_REVERSE_CLIENTS, EVT_ADD_REVERSE_CLIENT, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        std::vector<wxString> shown;
        ModalScript script;
        // Clicks Add, then answers the text prompt with the typed text, using OK or Cancel as the
        // case says.
        script.waitFor("reverseClientsDialog").click("addButton").answerText(c.typed, c.ok);
        // While the prompt or a message is still on top this returns false, so the rows are read
        // only once the list dialog is back on top.
        script.then([&] {
            if (ModalScript::topModal() && ModalScript::topModal()->GetName() != "reverseClientsDialog") return false;
            shown = rows();
            return true;
        });
        script.close(wxID_OK);
        ReverseClientsDialogController dialog(frame, c.secure, "SER-1");
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        // The dialog asks exactly once for its own server's list, by serial.
        ASSERT_EQ(bus.payloads<EVT_LIST_REVERSE_CLIENTS>().size(), 1u);
        EXPECT_EQ(bus.payloads<EVT_LIST_REVERSE_CLIENTS>()[0].string, "SER-1");
        const auto added = bus.payloads<EVT_ADD_REVERSE_CLIENT>();
        const auto messages = bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
        if (!c.row) {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(added.empty());
            // A refusal (its host column holds a part of the message) says why, with the error icon.
            ASSERT_EQ(messages.size(), *c.host ? 1u : 0u);
            if (*c.host) {
                EXPECT_NE(messages[0].text.Find(c.host), wxNOT_FOUND) << messages[0].text;
                // The refusal also names the default port for the connection kind: 7572 when
                // secure, 7573 otherwise.
                EXPECT_NE(messages[0].text.Find(c.secure ? "7572" : "7573"), wxNOT_FOUND) << messages[0].text;
                EXPECT_EQ(messages[0].style, 516);
            }
            continue;
        }
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(shown, std::vector<wxString>{c.row});
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].serverSerial, "SER-1");
        // The host is sent as listed, so an IPv6 host keeps its brackets.
        EXPECT_EQ(added[0].clientHost, c.host);
        EXPECT_EQ(added[0].clientPort, c.port);
    }
}

// The server lists an IPv6 client as it was sent, bare ("fe80::1:7573"): typing that client again selects
// its row and sends nothing (the server would keep it twice).
TEST_F(ListDialogs, ReverseClientsDoNotSendAClientTheServerListsBare) {
    BusRecorder bus({EVT_ADD_REVERSE_CLIENT});
    std::vector<wxString> shown;
    int selected = wxNOT_FOUND;
    ModalScript script;
    script.waitFor("reverseClientsDialog").then([] {
        // The server's answer lists the IPv6 client bare, with its port after the last colon.
        Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SER-1", "a:1,fe80::1:7573"));
        return true;
    });
    // Waits until both entries are rows.
    script.then([&] { return rows().size() == 2; });
    // "fe80::1" with the default port is the same client as the bare row "fe80::1:7573", so that
    // row is selected instead of a new one being added.
    script.click("addButton").answerText("fe80::1", true).then([&] {
        if (ModalScript::topModal() && ModalScript::topModal()->GetName() != "reverseClientsDialog") return false;
        shown = rows();
        selected = control<wxListBox>("listBox")->GetSelection();
        return true;
    });
    script.close(wxID_OK);
    ReverseClientsDialogController dialog(frame, false, "SER-1");
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(shown, (std::vector<wxString>{"a:1", "fe80::1:7573"}));
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(bus.payloads<EVT_ADD_REVERSE_CLIENT>().empty());
}

TEST_F(ListDialogs, ReverseClientsShowOnlyTheirServersListAndRemoveAtTheLastColon) {
    BusRecorder bus({EVT_REMOVE_REVERSE_CLIENT, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    std::vector<wxString> afterOwn, afterOther, afterRemove, afterFirstRow, afterSecondRemove;
    int selectedAfterRemove = -2;
    ModalScript script;
    // Remove with nothing selected shows the first of the two messages.
    script.waitFor("reverseClientsDialog").click("delButton");  // nothing selected: the message
    script.then([] {
        // The inner empty entry is kept as a row of its own, so three rows are expected.
        Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SER-1", "a,,fe80::1:7573"));
        return true;
    });
    script.then([&] {
        afterOwn = rows();
        return afterOwn.size() == 3;
    });
    script.then([&] {
        // A script's list of another server, arriving while this dialog is open, is not shown here.
        Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload("SER-2", "other:1"));
        return true;
    });
    script.settle().then([&] {
        afterOther = rows();
        return true;
    });
    // The bare IPv6 row is split at its last colon: host "fe80::1", port 7573.
    script.select("listBox", {2}).click("delButton").then([&] {
        afterRemove = rows();
        return afterRemove.size() == 2;
    });
    // "a" has no colon: it is sent with host "a" and port 0, since "a" holds no digits.
    script.select("listBox", {0}).click("delButton").then([&] {
        afterFirstRow = rows();
        wxArrayInt selected;
        // GetSelections returns the number of selected rows, which must be 0.
        selectedAfterRemove = control<wxListBox>("listBox")->GetSelections(selected);
        return afterFirstRow.size() == 1;
    });
    // Nothing stays selected: a second Remove asks for a selection instead of taking the entry that moved
    // into the removed one's place.
    script.click("delButton").settle().then([&] {
        afterSecondRemove = rows();
        return true;
    });
    script.close(wxID_OK);
    ReverseClientsDialogController dialog(frame, false, "SER-1");
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(afterOwn, (std::vector<wxString>{"a", "", "fe80::1:7573"}));
    EXPECT_EQ(afterOther, afterOwn);
    EXPECT_EQ(afterRemove, (std::vector<wxString>{"a", ""}));
    EXPECT_EQ(afterFirstRow, (std::vector<wxString>{""}));
    EXPECT_EQ(selectedAfterRemove, 0);
    EXPECT_EQ(afterSecondRemove, afterFirstRow);
    const auto removed = bus.payloads<EVT_REMOVE_REVERSE_CLIENT>();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].clientHost, "fe80::1");
    EXPECT_EQ(removed[0].clientPort, 7573);
    EXPECT_EQ(removed[1].clientHost, "a");
    EXPECT_EQ(removed[1].clientPort, 0);
    // Both messages come from Remove with nothing selected: the first click and the last one.
    ASSERT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>().size(), 2u);  // nothing selected, twice
    for (const auto& message : bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()) EXPECT_EQ(message.style, 516);
}

// Sends the ignore list answer as a thread event carrying the list text and the connection id, the
// two things the dialog filters and parses.
void postIgnoreList(const wxString& list, int connectionId) {
    auto* event = new wxThreadEvent(wxEVT_THREAD, EVT_LIST_IGNORED_DEVICES_ACK);
    event->SetString(list);
    event->SetInt(connectionId);
    Bus::queue(event);
}

TEST_F(ListDialogs, IgnoredDevicesShowReadableEntriesOfTheirConnectionAndUnignoreTheRawText) {
    BusRecorder bus({EVT_LIST_IGNORED_DEVICES, EVT_UNIGNORE_DEVICE_REQUEST, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    std::vector<wxString> first, afterOther, second, afterUnignore;
    ModalScript script;
    // Remove before any list has arrived gives the single message counted at the end.
    script.waitFor("manageIgnoresDialog").click("delButton");
    script.then([] {
        // "046d" has too few pieces and "zzzz/c52b" is not hex, so only two of the four entries
        // become rows.
        postIgnoreList("046d/c52b/ABC123,046d/c52b,046d,zzzz/c52b", 7);
        return true;
    });
    script.then([&] {
        first = rows();
        return first.size() == 2;
    });
    script.then([] {
        // The id 8 differs from the dialog's connection 7, so the rows must not change.
        postIgnoreList("1/1/other", 8);  // another connection's list
        return true;
    });
    script.settle().then([&] {
        afterOther = rows();
        return true;
    });
    // The first row is unignored by its raw text, "046d/c52b/ABC123", not by its padded row text.
    script.select("listBox", {0}).click("delButton").then([&] {
        afterUnignore = rows();
        return afterUnignore.size() == 1;
    });
    script.then([] {
        postIgnoreList("abcd/0001", 7);  // a second answer replaces the rows
        return true;
    });
    script.then([&] {
        second = rows();
        return second.size() == 1 && second[0].StartsWith("0xabcd");
    });
    script.close(wxID_OK);
    ManageIgnoresDialogController dialog(frame, 7);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(bus.payloads<EVT_LIST_IGNORED_DEVICES>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_LIST_IGNORED_DEVICES>()[0].connectionId, 7);
    EXPECT_EQ(first, (std::vector<wxString>{"0x046d       0xc52b       ABC123", "0x046d       0xc52b       "}));
    EXPECT_EQ(afterOther, first);
    ASSERT_EQ(bus.payloads<EVT_UNIGNORE_DEVICE_REQUEST>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_UNIGNORE_DEVICE_REQUEST>()[0].string, "046d/c52b/ABC123");
    EXPECT_EQ(bus.payloads<EVT_UNIGNORE_DEVICE_REQUEST>()[0].connectionId, 7);
    EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>().size(), 1u);
}

TEST_F(ListDialogs, IgnoredDevicesShowARowWithA32CharacterSerialWhole) {
    // The list answer comes after the dialog has its size: the list is already wide enough for it.
    const wxString serial = "4C530001230819117432ABCDEF012345";
    // The widths start so that the final check fails unless the row was actually measured.
    int listWidth = 0, rowWidth = -1;
    ModalScript script;
    script.waitFor("manageIgnoresDialog").then([&] {
        postIgnoreList("0781/5581/" + serial, 7);
        return true;
    });
    script.then([&] {
        auto* list = control<wxListBox>("listBox");
        if (!list || list->GetCount() != 1) return false;
        listWidth = list->GetClientSize().x;
        // The list's inner width must exceed the pixel width of the whole row, so the serial is
        // not cut.
        rowWidth = list->GetTextExtent(list->GetString(0)).x;
        return true;
    });
    script.close(wxID_OK);
    ManageIgnoresDialogController dialog(frame, 7);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_GT(listWidth, rowWidth);
}

TEST_F(ListDialogs, ManualListShowsTheStoredEntriesAndAddsByKind) {
    // Inner empty entries are kept and trailing ones dropped, so the stored text gives "b:1", ""
    // and "a:2", which the list box sorts.
    app.set("/Settings/ManualHubs", "b:1,,a:2,,");
    // Only the SSL reverse lookup is stored as on, so only its box starts checked.
    app.set("/General/SSLReverseLookup", "1");
    BusRecorder bus({EVT_MANUAL_LOOKUP_ADD_SERVER, EVT_NEXLUME_LOOKUP_ADD_SERVER, EVT_TOGGLE_REVERSE_LOOKUP,
                     EVT_TOGGLE_SSL_REVERSE_LOOKUP, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    std::vector<wxString> opening, after;
    bool reverse = true, sslReverse = false;
    const wxString nexlume = "4vJ9JU1bJJE96FWSJKvHsm-2V7PgY";  // 29 characters, one '-'
    ModalScript script;
    script.waitFor("specifyHubsDialog").then([&] {
        opening = rows();
        reverse = control<wxCheckBox>("reverseCheckBox")->GetValue();
        sslReverse = control<wxCheckBox>("sslReverseCheckBox")->GetValue();
        return true;
    });
    script.click("addButton").answerText("server.local:7575");  // the default text: nothing
    script.click("addButton").answerText("ignored", false);     // Cancel: nothing
    script.click("addButton").answerText("newhub");             // no port: 7575
    script.click("addButton").answerText("NEWHUB:7575");        // listed already (case ignored), still asked for
    script.click("addButton").answerText(nexlume);
    script.click("addButton").answerText("4vJ9JU1bJJE96FWSJKvHs.a-2V7PgY");  // a '.': a host name
    // Refused, each with a message: neither listed nor asked for.
    script.click("addButton").answerText("hello world:7575");
    script.click("addButton").answerText("newhub:0");
    script.click("addButton").answerText("0OIl0OIl0OIl0OIl-0OIl0");  // the form of a Nexlume address, no base58
    // Each click on a box sends its toggle event: two for reverse lookup and one for SSL.
    script.click("reverseCheckBox").click("reverseCheckBox").click("sslReverseCheckBox");
    script.then([&] {
        after = rows();
        // Three new rows join the three stored ones: "newhub:7575", the Nexlume address and the
        // dotted host. "NEWHUB:7575" matches an existing row, so it adds none.
        return ModalScript::topModal()->GetName() == "specifyHubsDialog" && after.size() == 6;
    });
    script.close(wxID_OK);
    SpecifyHubsDialogController dialog(frame, &app);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(opening, (std::vector<wxString>{"", "a:2", "b:1"}));  // sorted by the list box
    EXPECT_FALSE(reverse);
    EXPECT_TRUE(sslReverse);
    const auto added = bus.payloads<EVT_MANUAL_LOOKUP_ADD_SERVER>();
    // Three manual lookups are requested: "newhub", "NEWHUB" (asked for even though it is listed)
    // and the dotted host; the Nexlume address goes through its own event.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].host, "newhub");
    EXPECT_EQ(added[0].port, 7575);
    EXPECT_EQ(added[1].host, "NEWHUB");
    EXPECT_EQ(added[2].host, "4vJ9JU1bJJE96FWSJKvHs.a-2V7PgY");
    const auto refusals = bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
    ASSERT_EQ(refusals.size(), 3u);
    const char* const reasons[] = {"\"hello world\" is not a host name", "\"0\" is not a port",
                                   "is not a Nexlume address"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(refusals[i].text.Find(reasons[i]), wxNOT_FOUND) << refusals[i].text;
        EXPECT_EQ(refusals[i].style, 516);
    }
    ASSERT_EQ(bus.payloads<EVT_NEXLUME_LOOKUP_ADD_SERVER>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_NEXLUME_LOOKUP_ADD_SERVER>()[0].string, nexlume);
    EXPECT_EQ(std::count(after.begin(), after.end(), "newhub:7575"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), nexlume), 1);
    EXPECT_EQ(bus.count(EVT_TOGGLE_REVERSE_LOOKUP), 2u);  // one per click
    EXPECT_EQ(bus.count(EVT_TOGGLE_SSL_REVERSE_LOOKUP), 1u);
    EXPECT_EQ(app.writeCount(), 0);  // the list is the lookup services' to store
}

TEST_F(ListDialogs, ManualListRemovesTheSelectionByButtonOrDeleteKeyOnly) {
    const wxString nexlume = "4vJ9JU1bJJE96FWSJKvHsm-2V7PgY";
    // The stored list sorts as the Nexlume address, "a:1", "b:2", "c".
    app.set("/Settings/ManualHubs", "a:1,b:2," + nexlume + ",c");
    BusRecorder bus(
        {EVT_MANUAL_LOOKUP_REMOVE_SERVER, EVT_NEXLUME_LOOKUP_REMOVE_SERVER, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    std::vector<wxString> afterButton, afterOtherKey, afterDelete, afterSecondDelete;
    int selectedAfterDelete = -2;
    ModalScript script;
    // Nothing selected: the message. Handled before the selection below, which it must not see.
    script.waitFor("specifyHubsDialog").click("delButton").settle();
    // Sorted: "4vJ...", "a:1", "b:2", "c".
    script.select("listBox", {0, 1}).click("delButton").then([&] {
        afterButton = rows();
        return afterButton.size() == 2;
    });
    // A key other than Delete on a selected row removes nothing.
    script.select("listBox", {0}).key('X').settle().then([&] {
        afterOtherKey = rows();
        return true;
    });
    // Key code 127 is Delete: the selected "b:2" is removed.
    script.key(127).then([&] {
        afterDelete = rows();
        wxArrayInt selected;
        selectedAfterDelete = control<wxListBox>("listBox")->GetSelections(selected);
        return afterDelete.size() == 1;
    });
    // Nothing stays selected after a removal: a second Delete asks for a selection instead of removing
    // the server that moved into the removed one's place.
    script.key(127).settle().then([&] {
        afterSecondDelete = rows();
        return true;
    });
    script.close(wxID_OK);
    SpecifyHubsDialogController dialog(frame, &app);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(afterButton, (std::vector<wxString>{"b:2", "c"}));
    EXPECT_EQ(afterOtherKey, afterButton);
    EXPECT_EQ(afterDelete, (std::vector<wxString>{"c"}));
    EXPECT_EQ(selectedAfterDelete, 0);
    EXPECT_EQ(afterSecondDelete, afterDelete);
    // The Nexlume entry is removed through its own event, by its full text; host:port entries are
    // removed by host and port.
    ASSERT_EQ(bus.payloads<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>().size(), 1u);
    EXPECT_EQ(bus.payloads<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>()[0].string, nexlume);
    const auto removed = bus.payloads<EVT_MANUAL_LOOKUP_REMOVE_SERVER>();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].host, "a");
    EXPECT_EQ(removed[0].port, 1);
    EXPECT_EQ(removed[1].host, "b");
    EXPECT_EQ(removed[1].port, 2);
    ASSERT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>().size(), 2u);  // nothing selected, twice
    for (const auto& message : bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>())
        EXPECT_EQ(message.text, "Please select an item from the list before clicking this Delete button.");
}
}  // namespace
