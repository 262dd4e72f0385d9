// The dialogs' layouts with long texts: each opens at least at its layout's size and grows until every
// text shows whole (fields, labels, tabs, the title); the ignored devices list has its column heading;
// Escape answers the password prompt like Cancel and the settings like Cancel.
#include <functional>

#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "dialogs/DevicePropertiesController.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/ManageIgnoresDialogController.h"
#include "dialogs/SaveablePasswordDialog.h"
#include "dialogs/ServerPropertiesController.h"
#include "dialogs/SettingsDialogController.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/Translations.h"

namespace {
// The layouts in English, as the program loads them once it has chosen its language.
class DialogLayouts : public DialogFixture {
protected:
    // The language is chosen before the fixture's SetUp creates the LayoutResources, so the
    // layouts are loaded after the language has been chosen.
    void SetUp() override {
        Translations::setLanguage("EN-US");
        DialogFixture::SetUp();
    }
    // The language choice is undone only after the fixture has destroyed the frame and released
    // the layouts, so later tests do not inherit the English setting.
    void TearDown() override {
        DialogFixture::TearDown();
        Translations::setLanguage("");
    }
};

// What of `window`'s texts does not show whole, one line per text; empty when all do.
void collectCutTexts(wxWindow& window, wxString* cut) {
    // Walks every shown descendant depth first; a hidden child is skipped together with everything
    // inside it, because the continue comes before the recursive call below.
    for (wxWindow* child : window.GetChildren()) {
        if (!child->IsShown()) continue;
        // Only single-line fields are measured: a field is cut when its inner width is less than
        // the pixel width of its whole value. Multi-line fields are not checked here.
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field && !field->IsMultiLine()) {
            if (field->GetClientSize().x < field->GetTextExtent(field->GetValue()).x)
                *cut += "field " + field->GetName() + ": " + field->GetValue() + "\n";
        } else if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            // A label counts as cut when it was given less width than its best size asks for.
            if (label->GetSize().x < label->GetBestSize().x)
                *cut += "label " + label->GetName() + ": " + label->GetLabel() + "\n";
        } else if (auto* book = dynamic_cast<wxNotebook*>(child)) {
            // The tab titles' widths are summed without any padding between tabs, so this is a
            // lower bound. For example, tabs of 80, 90 and 70 pixels make 240, and a notebook 230
            // wide is reported.
            int tabs = 0;
            for (size_t page = 0; page < book->GetPageCount(); ++page)
                tabs += book->GetTextExtent(book->GetPageText(page)).x;
            if (book->GetSize().x < tabs) *cut += "tabs of " + book->GetName() + "\n";
        }
        // The walk also descends into fields, labels and notebooks, so the controls on every
        // notebook page are checked as well.
        collectCutTexts(*child, cut);
    }
}

// What of `window`'s shown controls reaches out of the window that holds it, one line each (on the screen:
// the toolkit gives a notebook page's place in other coordinates than a plain child's).
void collectCutControls(wxWindow& window, wxString* cut) {
    // The room a child may fill is its parent's screen rectangle, except for a top-level window,
    // where only the client area counts and the title bar and borders are excluded.
    wxRect room = window.GetScreenRect();
    if (window.IsTopLevel()) room = wxRect(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize());
    for (wxWindow* child : window.GetChildren()) {
        // Controls not shown on screen are skipped along with their children, and so are top-level
        // windows, which have a room of their own.
        if (!child->IsShownOnScreen() || child->IsTopLevel()) continue;
        const wxRect rect = child->GetScreenRect();
        // A control with no width or height, or one that is not wholly inside its room, is
        // reported with its class, name and rectangle and with the room it overflows.
        if (rect.width <= 0 || rect.height <= 0 || !room.Contains(rect))
            *cut += wxString::Format("%s %s at %d,%d %dx%d in %d,%d %dx%d\n", child->GetClassInfo()->GetClassName(),
                                     child->GetName(), rect.x, rect.y, rect.width, rect.height, room.x, room.y,
                                     room.width, room.height);
        // Each child then becomes the room for its own children.
        collectCutControls(*child, cut);
    }
}

// What a dialog looked like while it was open. It is filled inside the modal loop, because the
// dialog is gone by the time the checks run.
struct Seen {
    wxSize size;
    wxString cut;
    int titleWidth = 0;
};

// Called from the script while the dialog is the top modal window; it gathers both kinds of cut
// into one text, so a single expectation reports them all.
Seen look(wxDialog& dialog) {
    Seen seen;
    seen.size = dialog.GetSize();
    collectCutTexts(dialog, &seen.cut);
    collectCutControls(dialog, &seen.cut);
    // The title is measured in the dialog's own font; the test later requires the dialog to be
    // wider than this.
    seen.titleWidth = dialog.GetTextExtent(dialog.GetTitle()).x;
    return seen;
}

// A device record whose product, vendor and serial are long, so that any field showing them forces
// the dialog to grow.
DeviceEvent longDeviceRecord() {
    DeviceEvent d;
    d.connectionId = 3;
    d.address = 21;
    d.state = 1;
    d.product = "Example Storage Device of a Rather Long Name, Second Generation";
    d.vendor = "Example Makers of Storage Devices and Other Things Incorporated";
    d.deviceSerial = "SERIAL-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return d;
}

// The device item built from the long record, with an empty second argument.
DeviceTreeItemData longDevice() { return DeviceTreeItemData(longDeviceRecord(), ""); }

// longDevice() in use by another client, who is named with user, host and address.
DeviceTreeItemData longDeviceUsedElsewhere() {
    // State 3 with own and bound connection UUIDs that differ, and the client's info not hidden,
    // is the combination for which the DialogTexts tests expect the USER, HOST and IP lines; here
    // those lines are long.
    DeviceEvent d = longDeviceRecord();
    d.state = 3;
    d.connectionUUID[0] = 1;
    d.boundConnectionUUID[0] = 2;
    d.boundConnectionIp = {10, 0, 0, 7};
    d.clientId = "Alice Example (alice)";
    d.boundClientHostname = "alices-workstation.laboratory.example";
    return DeviceTreeItemData(d, "");
}

// A server item with a long name, serial and host, a version of 5.4.7, and a connection time 100
// seconds before now.
ConnectionTreeItemData longServer() {
    ConnectionEvent e;
    e.connectionId = 5;
    e.serverName = "Renamed Hub in the Meeting Room on the Third Floor of the East Wing";
    e.serverSerial = "QV-SERIAL-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    e.host = "a-rather-long-host-name.of.a.network.example";
    e.port = 7575;
    e.state = 2;
    e.serverMajor = 5;
    e.serverMinor = 4;
    e.serverRevision = 7;
    e.connectedTime = wxDateTime::Now().GetTicks() - 100;
    return ConnectionTreeItemData(e);
}

// Counts the questions and answers No; no file is chosen.
struct CountingPrompts : DialogPrompts {
    // Counts the questions asked, so a test can show that closing like Cancel asked nothing.
    int questions = 0;
    void showMessage(wxWindow*, const wxString&, long) override {}
    int askQuestion(wxWindow*, const wxString&, long, const wxString&, const wxString&, const wxString&) override {
        ++questions;
        // Always answers No, so any question that is asked leads to no change.
        return wxID_NO;
    }
    bool chooseFile(wxWindow*, const wxString&, const wxString&, wxString*) override { return false; }
};

// One dialog to open. open constructs the dialog inside the lambda, so the script must be armed
// before it is called; layoutSize is the smallest size that the opened dialog may have.
struct LayoutCase {
    const char* name;
    const char* dialog;  // its layout name
    wxSize layoutSize;   // the least size
    std::function<void(wxFrame* frame, FakeApplication* app)> open;
};
}  // namespace

TEST_F(DialogLayouts, EveryTextShowsWholeAtLeastAtTheLayoutsSize) {
    const LayoutCase cases[] = {
        {"deviceProperties", "devicePropertiesDialog", wxSize(500, 250),
         [](wxFrame* frame, FakeApplication* app) {
             const ClientModel model;
             // The same device dialog as the other case, but this one passes 5, 4, 7 where the
             // case named for an old server passes 4, 0, 0, so the layout is checked with both
             // sets of arguments.
             DevicePropertiesController dialog(app, frame, model, longDevice(), 5, 4, 7);
         }},
        {"devicePropertiesUsedElsewhereOnAnOldServer", "devicePropertiesDialog", wxSize(500, 250),
         [](wxFrame* frame, FakeApplication* app) {
             const ClientModel model;
             DevicePropertiesController dialog(app, frame, model, longDeviceUsedElsewhere(), 4, 0, 0);
         }},
        {"serverProperties", "serverPropertiesDialog", wxSize(500, 250),
         [](wxFrame* frame, FakeApplication* app) {
             const ClientModel model;
             ServerPropertiesController dialog(app, frame, model, longServer());
         }},
        {"settings", "settingsDialog", wxSize(300, 200),
         [](wxFrame* frame, FakeApplication* app) {
             // The prompts are declared before the dialog, so they outlive it.
             CountingPrompts prompts;
             SettingsDialogController dialog(frame, app, &prompts);
         }},
        {"settingsWithLongCertificatePaths", "settingsDialog", wxSize(300, 200),
         [](wxFrame* frame, FakeApplication* app) {
             // A CA path longer than any ordinary field width; the single-line field check passes
             // only if the settings dialog widens enough to show the whole path.
             app->set("/General/SSLCAFile", "/home/someone/certificates/the-certificate-authority-of-the-laboratory-"
                                            "network-of-the-company-in-its-third-building-on-the-campus.pem");
             app->set("/General/SSLClientCert", "/home/someone/certificates/client.pem");
             CountingPrompts prompts;
             SettingsDialogController dialog(frame, app, &prompts);
         }},
        {"passwordPrompt", "saveablePasswordDialog", wxSize(300, 200),
         [](wxFrame* frame, FakeApplication*) {
             SaveablePasswordDialog prompt(frame, "Please enter the password to use this device", "4.2.0", true,
                                           false);
         }},
        {"ignoredDevices", "manageIgnoresDialog", wxSize(440, 308),
         [](wxFrame* frame, FakeApplication*) { ManageIgnoresDialogController dialog(frame, 7); }},
    };
    // Each case builds its own script and fresh measurements, so one case's findings cannot pass
    // for another's.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ModalScript script;
        // The measurement is taken once the named dialog is the top modal window; returning true
        // lets the script go on to close it.
        script.waitFor(c.dialog).then([&] {
            seen = look(*ModalScript::topModal());
            return true;
        });
        // Closing with Cancel leaves the settings unsaved, so no case writes anything.
        script.close(wxID_CANCEL);
        c.open(frame, &app);
        // Handles whatever is still queued after the dialog has returned, before the script's
        // state is checked.
        testsupport::pumpPending();
        // If the script stopped early, seen still holds its defaults and the size checks below
        // would mean nothing, so this is a hard assertion.
        ASSERT_TRUE(script.finished());
        EXPECT_GE(seen.size.x, c.layoutSize.x);
        EXPECT_GE(seen.size.y, c.layoutSize.y);
        EXPECT_TRUE(seen.cut.empty()) << seen.cut;
        // The dialog must be wider than its title text, so the title also shows whole.
        EXPECT_GT(seen.size.x, seen.titleWidth);
    }
}

TEST_F(DialogLayouts, IgnoredDevicesHaveTheirColumnHeadingAboveTheList) {
    wxString heading;
    int headingBottom = -1, listTop = -1;
    ModalScript script;
    script.waitFor("manageIgnoresDialog").then([&] {
        auto* label = control<wxStaticText>("manageIgnoresColumnHeading");
        auto* list = control<wxListBox>("listBox");
        // If either control is missing, the heading stays empty and the bottom and top stay at -1,
        // so the expectations below fail instead of dereferencing null.
        if (!label || !list) return true;
        heading = label->GetLabel();
        headingBottom = label->GetRect().GetBottom();
        listTop = list->GetRect().GetTop();
        return true;
    });
    script.close(wxID_OK);
    ManageIgnoresDialogController dialog(frame, 7);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    // The heading's names are padded into the same 13-character columns as the rows, as the
    // DialogTexts heading test shows.
    EXPECT_EQ(heading, "Vendor Id    Product Id   Serial Number");
    // The heading's bottom edge must lie above the list's top edge.
    EXPECT_LT(headingBottom, listTop);
}

TEST_F(DialogLayouts, EscapeAnswersLikeCancel) {
    ModalScript script;
    // A password is typed and then Escape is pressed; the prompt must answer as if Cancel had been
    // clicked.
    script.waitFor("saveablePasswordDialog").setText("passwordTextCtrl", "pw").key(WXK_ESCAPE);
    SaveablePasswordDialog prompt(frame, "Please enter the password to use this device", "4.2.0", true, false);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_FALSE(script.timedOut());
    // The typed "pw" is not returned and saving is not chosen.
    EXPECT_EQ(prompt.getPassword(), "");
    EXPECT_FALSE(prompt.getSave());

    // The stored ping interval is 3 and 9 is typed over it: after Escape, there is no question
    // about the change and nothing is written.
    app.set("/Transport/PingInterval", 3L);
    ModalScript settings;
    settings.waitFor("settingsDialog").setText("serverPingPeriodTextCtrl", "9").key(WXK_ESCAPE);
    CountingPrompts prompts;
    { SettingsDialogController dialog(frame, &app, &prompts); }
    testsupport::pumpPending();
    ASSERT_TRUE(settings.finished());
    EXPECT_EQ(prompts.questions, 0);  // closed like Cancel: nothing asked, nothing written
    EXPECT_EQ(app.writeCount(), 0);
}
