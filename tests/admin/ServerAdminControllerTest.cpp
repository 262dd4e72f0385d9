// The server administration dialog in-process on a private display: the flow's outcomes, the dialog's
// callbacks and the channel, and the script's function set.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filesys.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "AdminDialogRig.h"
#include "admin/ServerAdminFunctions.h"
#include "admin/script/Engine.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/StartServerAdminPayload.h"
#include "support/BusRecorder.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

using namespace admintest;

namespace {

// Controls shared by the documents in this file. Two buttons sit at the top level. A panel's
// vertical sizer nests a check box, a choice and a radio button, so tests can show that callbacks
// reach controls below the top level. A text field and a combo box follow. The choice has two
// items and starts unselected: NoChoiceSelected expects -1, and selecting index 1 reports "beta".
const std::string kControls =
    item("wxButton", "status", "<label>Status</label>") + item("wxButton", "wxID_OK", "<label>OK</label>") +
    item("wxPanel", "panel",
         "<object class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>" +
             item("wxCheckBox", "check1", "<label>Check</label>") +
             item("wxChoice", "choice1", "<content><item>alpha</item><item>beta</item></content>") +
             item("wxRadioButton", "radio1", "<label>Radio</label>") + "</object>") +
    item("wxTextCtrl", "text1") + item("wxComboBox", "combo1", "<content><item>one</item></content>");
// Popup menu resource "menu1" with the items "first" and "second". Only the function-set tests
// append it to their documents, so ShowPopupMenu("menu1") can find it and the prompts' popupChoice
// picks an item by its name.
const std::string kMenu =
    "<object class=\"wxMenu\" name=\"menu1\"><object class=\"wxMenuItem\" name=\"first\"><label>First</label></object>"
    "<object class=\"wxMenuItem\" name=\"second\"><label>Second</label></object></object>\n";

// Tries to open "memory:ServerAdmin.xrc" through the in-memory file system; a null file means it
// no longer exists. TearDown uses this to require that each controller removes that file by the
// time it ends.
bool memoryFileExists() {
    wxFileSystem files;
    std::unique_ptr<wxFSFile> file(files.OpenFile("memory:ServerAdmin.xrc"));
    return file != nullptr;
}

// Base fixture for every in-process test here. It needs a display and captures log records for the
// whole test. Afterwards it requires that no controller is still active and that no memory file is
// left behind.
class ServerAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the test is skipped and log stays null, which TearDown reads as the
        // signal to skip its own checks.
        if (!ensureDisplay()) GTEST_SKIP() << "no display";
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        // A skipped test never ran a controller, so checking for leftovers would only report
        // noise.
        if (!log) return;
        EXPECT_EQ(ServerAdminController::active(), nullptr);
        EXPECT_FALSE(memoryFileExists()) << "the memory file outlived its controller";
    }
    std::unique_ptr<LogCapture> log;
    // Scripted answers for the password prompt and the other prompts a script can open. Tests set
    // its fields before runDialog and read its counters, such as passwordPrompts and fileRequests,
    // afterwards.
    ScriptedPrompts prompts;
};

// ---- the flow up to the dialog ------------------------------------------------------------------------

struct FlowCase {
    const char* name;
    std::string plain;         // the document before encryption
    std::string sealedUnder;   // the password it is encrypted under
    wxString typed;            // what the user types
    // When true, the prompt is dismissed instead of answered. The case then expects no box, no
    // dialog and no new log record.
    bool cancel;
    // Whether runDialog must report an open dialog; the title is checked only in that case.
    bool opens;
    const char* message;       // the message box expected ("" for none)
    const char* logText;       // a log record expected ("" for none)
    // Zero for documents that end before any prompt, either by size
    // (TooBigIsRefusedBeforeThePrompt) or because there is no document
    // (NoDocumentIsNothingToConfigure).
    int prompts = 1;           // password prompts shown
    // 516 is used for refusals and wrong passwords. The empty-document case sets 2052, the same
    // style that InfoMsgBox yields in the last test.
    int64_t style = 516;       // the message box's style (OK, the error icon)
};
// Lets gtest name a failing case by its name instead of dumping its fields.
void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }


std::vector<FlowCase> flowCases() {
    // A small valid document. Most cases seal it under "pw" and vary only what is typed or how the
    // prompt is answered.
    const std::string good = document(kControls, "var x = 1;");
    // 3 << 20 gives 3,145,728 comment bytes, which pushes the document past the 2,097,152 bytes
    // named in the message. The expected texts are built from tooBig.size() because the total also
    // includes the rig's wrapper.
    const std::string tooBig = document(kControls, "var x = 1;", "<!--" + std::string(3 << 20, 'c') + "-->");
    // Static because the cases keep only the c_str() pointers of these strings. The strings must
    // outlive this function for those pointers to stay valid while the tests run.
    static const std::string tooBigMessage =
        "The server's administration dialog cannot be shown: it is " + std::to_string(tooBig.size()) + " bytes, more than 2097152";
    static const std::string tooBigRecord = "was refused: it is " + std::to_string(tooBig.size()) + " bytes";
    // In PasswordOverTheKeyLimit, 57 typed bytes are one more than the 56-byte password limit, and
    // it ends with the same message as a wrong password. In XmlOnlyAfterAZeroByte, a 7-byte prefix
    // holding a zero byte comes before the XML. In LongCommentIsLeftOut, 1 << 20 newlines make a
    // 1,048,576-byte comment, which stays under 2,097,152 so the dialog opens.
    return {
        {"Cancelled", good, "pw", "pw", true, false, "", ""},
        {"WrongPassword", good, "pw", "other", false, false, "That password is not correct", ""},
        {"XmlOnlyAfterAZeroByte", std::string("abc\0xml", 7) + good, "pw", "pw", false, false,
         "That password is not correct", ""},
        {"PasswordOverTheKeyLimit", good, "pw", wxString(std::string(57, 'p')), false, false,
         "That password is not correct", ""},
        {"EmptyPasswordOpens", good, "", "", false, true, "", ""},
        {"XmlButNoResource", "<xml this is not a resource", "pw", "pw", false, false, "",
         "serverAdmin failed to load, did you enter the correct password?"},
        {"NotUtf8", good + "\xff\xfe", "pw", "pw", false, false, "",
         "serverAdmin failed to load, did you enter the correct password?"},
        {"NoMainDialog",
         "<?xml version=\"1.0\"?><resource xmlns=\"http://www.wxwidgets.org/wxxrc\"><object class=\"wxDialog\" "
         "name=\"other\"/></resource>",
         "pw", "pw", false, false, "", "No serverAdminDialog found in admin script!"},
        {"NoScript",
         "<?xml version=\"1.0\"?><resource xmlns=\"http://www.wxwidgets.org/wxxrc\"><object class=\"wxDialog\" "
         "name=\"mainDialog\"/></resource>",
         "pw", "pw", false, false, "", "There is no script associated with this admin gui!"},
        {"ScriptSyntaxError", document(kControls, "def broken( {"), "pw", "pw", false, false, "",
         "scriptDialogSetup caught script exception"},
        {"ScriptRaises", document(kControls, "SubStr(\"abc\", 4, 1);"), "pw", "pw", false, false, "",
         "scriptDialogSetup caught script exception"},
        {"NestedTooDeeply", document(nestedPanels(100), "var x = 1;"), "pw", "pw", false, false,
         "The server's administration dialog cannot be shown: its elements nest deeper than 48 levels",
         "The administration document of \"Lab\" was refused: its elements nest deeper than 48 levels"},
        {"TooBigIsRefusedBeforeThePrompt", tooBig, "pw", "pw", false, false, tooBigMessage.c_str(), tooBigRecord.c_str(), 0},
        {"DocumentTypeDeclaration",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaa\">]><resource><object class=\"wxDialog\" "
         "name=\"mainDialog\"/></resource>",
         "pw", "pw", false, false,
         "The server's administration dialog cannot be shown: it holds a document type declaration, which no dialog needs",
         "was refused: it holds a document type declaration"},
        {"NoDocumentIsNothingToConfigure", "", "pw", "pw", false, false,
         "There is nothing to configure on \"Lab\": the server has no administration dialog.",
         "There is nothing to configure on \"Lab\"", 0, 2052},
        {"LongCommentIsLeftOutAndTheDialogOpens",
         document(kControls, "var x = 1;", "<!--" + std::string(1 << 20, '\n') + "-->"), "pw", "pw", false, true, "", ""},
    };
}

// Runs each flowCases() entry with ServerAdminTest's SetUp and leftover checks.
class ServerAdminFlow : public ServerAdminTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(ServerAdminFlow, EndsAsExpectedAndLeavesNothingRegistered) {
    const FlowCase& c = GetParam();
    // Captures every EVT_DISPLAY_SINGLE_MESSAGE_BOX posted from here on. The flow posts boxes
    // rather than showing them, and they are read once pumpPending has delivered them.
    BusRecorder boxes({EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    prompts.password = c.typed;
    prompts.passwordGiven = !c.cancel;
    // Taken before the run so a cancelled prompt can be shown to add no record at all.
    const size_t recordsBefore = log->records().size();
    wxString title;
    // seal encrypts the document under sealedUnder. The callback runs only while the dialog is
    // open, so title stays empty for every case that does not open.
    const bool opened =
        runDialog(seal(c.plain, c.sealedUnder), prompts, [&](ServerAdminController& a) { title = a.dialog().GetTitle(); });
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(prompts.passwordPrompts, c.prompts);
    // Delivers the posted box events to the recorder before its payloads are read.
    testsupport::pumpPending();
    const auto shown = boxes.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
    // An empty message means no box may be shown; testing the first character detects the empty
    // string.
    if (*c.message) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].style, c.style);
    } else {
        EXPECT_TRUE(shown.empty());
    }
    if (*c.logText) {
        // Exactly once, so a refusal must not be logged both by the check and again by its box.
        EXPECT_EQ(log->count(c.logText), 1) << c.logText;
    }
    if (c.cancel) {
        EXPECT_EQ(log->records().size(), recordsBefore) << "a cancelled prompt logs nothing";
    }
    if (c.opens) {
        EXPECT_EQ(title, "Skyrill Configuration for Lab");
    }
}

// The generator uses each case's name as the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Flows, ServerAdminFlow, ::testing::ValuesIn(flowCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the running dialog -----------------------------------------------------------------------------------

const char kCallbackScript[] = R"(
def buttonClicked(name) {
  Log("button ${name}");
  if (name == "status") { RemoteExec("status", "onStatus", "d1"); }
  if (name == "wxID_OK") { RemoteExec("ping", "onPing"); }
}
def checkClicked(name, state) { if (state) { Log("check ${name} on"); } else { Log("check ${name} off"); } }
def choiceSelected(name, text) {
  Log("choice ${name} ${text}");
  def choiceSelected(n, t) { Log("redefined ${t}"); }
}
def radioButtonClicked(name) { Log("radio ${name}"); }
def onStatus(result, data) { TextCtrl("text1").SetValue(wxString(result + "|" + data)); }
def onPing(result) { Log("ping answered ${result}"); }
)";

// A document the link left behind as too large arrives as its announced size only: refused before the prompt.
TEST_F(ServerAdminTest, DocumentLeftBehindByTheLinkIsRefusedByItsAnnouncedSize) {
    BusRecorder boxes({EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    // A payload that carries no document bytes, only the values 7 and "Lab". leftBehindSize alone
    // tells the controller how large the document was that the link dropped.
    StartServerAdminPayload payload(nullptr, 0, 7, "Lab");
    payload.leftBehindSize = 50000000;
    { ServerAdminController controller(nullptr, payload, &prompts); }
    testsupport::pumpPending();
    EXPECT_EQ(prompts.passwordPrompts, 0);
    // 50,000,000 exceeds 2,097,152, and the record names both numbers.
    EXPECT_EQ(log->count("The administration document of \"Lab\" was refused: it is 50000000 bytes, more than 2097152"), 1);
    EXPECT_EQ(boxes.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>().size(), 1u);
}

TEST_F(ServerAdminTest, ControlsCallTheScriptAndAnswersComeBack) {
    // Answers remote commands sealed under "pw". results maps a command to the result it returns,
    // and commands lists the commands received, in order.
    BusAdminServer server("pw");
    server.results["status"] = "all good";
    ASSERT_TRUE(runDialog(seal(document(kControls, kCallbackScript), "pw"), prompts, [&](ServerAdminController& a) {
        wxDialog& d = a.dialog();
        EXPECT_EQ(d.GetTitle(), "Skyrill Configuration for Lab");
        EXPECT_EQ(prompts.passwordServer, "Lab");  // the prompt said which server asks
        auto* text = wxDynamicCast(d.FindWindow("text1"), wxTextCtrl);
        click(d.FindWindow("status"));
        EXPECT_TRUE(log->waitFor("button status"));
        // onStatus writes result + "|" + data, so the result "all good" and the data "d1" give
        // "all good|d1". yieldUntil lets the command and its answer make their round trip.
        EXPECT_TRUE(yieldUntil([&] { return text->GetValue() == "all good|d1"; })) << text->GetValue();
        // A stock OK button goes to the script and leaves the dialog open.
        click(d.FindWindow(wxID_OK));
        EXPECT_TRUE(log->waitFor("button wxID_OK"));
        // results has no entry for "ping", yet the expected record shows the result "ping".
        EXPECT_TRUE(log->waitFor("ping answered ping"));
        EXPECT_TRUE(d.IsModal());
        // Nested controls are wired; a check box reports its new state.
        auto* box = wxDynamicCast(d.FindWindow("check1"), wxCheckBox);
        click(box);
        EXPECT_TRUE(log->waitFor("check check1 on"));
        click(box);
        EXPECT_TRUE(log->waitFor("check check1 off"));
        fire(d.FindWindow("radio1"));
        EXPECT_TRUE(log->contains("radio radio1"));
        // A callback redefined inside a callback is the one called next.
        fire(d.FindWindow("choice1"), 1);
        EXPECT_TRUE(log->contains("choice choice1 beta"));
        fire(d.FindWindow("choice1"), 0);
        EXPECT_TRUE(log->contains("redefined alpha"));
    }));
    // Only the two buttons send commands, in click order; the check box, radio button and choice
    // callbacks send none.
    EXPECT_EQ(server.commands, (std::vector<std::string>{"status", "ping"}));
}

namespace {
// Sends Escape as a char-hook event straight to the dialog's handler, the event the toolkit raises
// before the focused control sees the key. ProcessEvent handles it synchronously, so its effect is
// visible when this returns.
void pressEscape(wxDialog& dialog) {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(key);
}
}  // namespace

// Escape does what the dialog's own Cancel does: the document's Cancel button calls the script (which may
// keep the dialog open, or close it); a dialog without one ends.
TEST_F(ServerAdminTest, EscapeIsTheDialogsOwnCancel) {
    // cancels counts the wxID_CANCEL callbacks. The first leaves the dialog open and the second
    // closes it, so one run covers both outcomes.
    const char* script = R"(
global cancels = 0;
def buttonClicked(name) {
  print("button " + name);
  if (name == "wxID_CANCEL") { cancels = cancels + 1; if (cancels == 2) { Close(GetControl("mainDialog"), false); } }
}
)";
    const std::string withCancel = kControls + item("wxButton", "wxID_CANCEL", "<label>Cancel</label>");
    ASSERT_TRUE(runDialog(seal(document(withCancel, script), "pw"), prompts, [&](ServerAdminController& a) {
        wxDialog& d = a.dialog();
        pressEscape(d);
        EXPECT_TRUE(log->waitFor("button wxID_CANCEL"));
        EXPECT_TRUE(d.IsModal()) << "the script kept the dialog open";
        pressEscape(d);
        EXPECT_TRUE(yieldUntil([&] { return !d.IsModal(); })) << "the script's Close() ended it";
    }));
    // Two presses of Escape gave two callbacks.
    EXPECT_EQ(log->count("button wxID_CANCEL"), 2);

    // This document has no Cancel button, so Escape ends the dialog by itself.
    bool endedByEscape = false;
    ASSERT_TRUE(runDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        pressEscape(a.dialog());
        endedByEscape = !a.dialog().IsModal();
    }));
    EXPECT_TRUE(endedByEscape);
    // Still two: Escape in the dialog without a Cancel button called no script callback.
    EXPECT_EQ(log->count("button wxID_CANCEL"), 2);
}

TEST(AdminPrompts, ThePasswordPromptNamesTheServer) {
    EXPECT_EQ(AdminPrompts::passwordMessage("Lab"), "Please enter the administrator password of Lab");
    // With no name, the " of" part is left out entirely, so no dangling word remains.
    EXPECT_EQ(AdminPrompts::passwordMessage(""), "Please enter the administrator password");
}

TEST_F(ServerAdminTest, ScriptFailuresAreLoggedAndTheDialogStaysOpen) {
    BusAdminServer server("pw");
    const char* script = R"(
def buttonClicked(name) {
  if (name == "status") { RemoteExec("x", "noSuchCallback"); }
  if (name == "wxID_OK") { while (true) {} }
}
)";
    // runTimedDialog applies a time limit (the record names 100 ms), which ends the endless
    // wxID_OK loop with one record.
    ASSERT_TRUE(runTimedDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        wxDialog& d = a.dialog();
        // The command is answered, but its answer names a callback the script lacks. The failure
        // is therefore logged by the answer's handler, not by the click.
        fire(d.FindWindow("status"));
        EXPECT_TRUE(log->waitFor("handleRemoteExecResponse script failed, "));
        fire(d.FindWindow(wxID_OK));
        EXPECT_EQ(log->count("buttonClicked (wxID_OK) script failed, "), 1);
        EXPECT_TRUE(log->contains("time limit of 100 ms reached"));
        // Undefined callbacks count as failures too, and their records carry the arguments: the
        // check box's state 0 and the choice's text "beta".
        fire(d.FindWindow("check1"));  // no checkClicked defined
        EXPECT_EQ(log->count("checkClicked(check1, 0) script failed, "), 1);
        fire(d.FindWindow("choice1"), 1);
        EXPECT_EQ(log->count("choiceSelected(choice1, beta) script failed, "), 1);
        EXPECT_TRUE(d.IsModal());
    }));
    // Still one after the dialog ended, so the failed answer was not handled a second time.
    EXPECT_EQ(log->count("handleRemoteExecResponse script failed, "), 1);
}

// ---- the script's budget on the main thread ------------------------------------------------------------

// Every record captured, one a line, for failure messages.
std::string recordsText(LogCapture& log) {
    std::string text;
    // Each record is cut to 300 bytes, so a failure message that lists many large records stays
    // readable.
    for (const wxString& record : log.records()) text += record.utf8_string().substr(0, 300) + "\n";
    return text;
}

struct OverrunCase {
    const char* name;
    const char* work;   // the body of the "status" button's callback
    const char* limit;  // the limit its one error record names
};
void PrintTo(const OverrunCase& c, std::ostream* out) { *out << c.name; }

// Each work string becomes the body of the "status" branch. In the large-string cases, a 16-byte
// string doubled 18 times reaches 4,194,304 bytes before the endless loop starts.
std::vector<OverrunCase> overrunCases() {
    return {
        {"EndlessLoop", "while (true) {}", "time limit of 100 ms reached"},
        // Output ends at the output limit or, on a slow machine, the time limit first.
        {"LogOfALargeString",
         "var s = \"0123456789abcdef\"; var i = 0; while (i < 18) { s = s + s; i = i + 1; } while (true) { Log(s); }",
         "reached"},
        {"LogErrorOfManyLines", "while (true) { LogError(\"a line of the log that never ends\"); }", "reached"},
        {"PrintOfALargeString",
         "var s = \"0123456789abcdef\"; var i = 0; while (i < 18) { s = s + s; i = i + 1; } while (true) { print(s); }",
         "reached"},
        {"ThrowAndCatchForever", "while (true) { try { throw(1); } catch (e) { } }", "reached"},
    };
}

class ServerAdminOverrun : public ServerAdminTest, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(ServerAdminOverrun, EndsWithOneRecordAndTheDialogStaysUsable) {
    const OverrunCase& c = GetParam();
    // The "status" branch does the case's work, and wxID_OK only logs "still answering", which
    // shows that the dialog still calls the script after an overrun.
    const std::string script = std::string("def buttonClicked(name) {\n  if (name == \"status\") { ") + c.work +
                               " }\n  if (name == \"wxID_OK\") { Log(\"still answering\"); }\n}\n";
    ASSERT_TRUE(runTimedDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        wxDialog& d = a.dialog();
        fire(d.FindWindow("status"));
        // No wait here: the record must already exist when fire returns.
        EXPECT_EQ(log->count("buttonClicked (status) script failed, "), 1);
        EXPECT_TRUE(log->contains(c.limit)) << c.limit << " in " << recordsText(*log);
        fire(d.FindWindow(wxID_OK));
        fire(d.FindWindow(wxID_OK));
        EXPECT_EQ(log->count("still answering"), 2);
        // The same work fails again with a second record, so the earlier overrun left the callback
        // callable.
        fire(d.FindWindow("status"));
        EXPECT_EQ(log->count("buttonClicked (status) script failed, "), 2);
        EXPECT_TRUE(d.IsModal());
    }));
}

INSTANTIATE_TEST_SUITE_P(Overruns, ServerAdminOverrun, ::testing::ValuesIn(overrunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerAdminTest, SetUpThatRunsOutEndsWithOneRecordAndNoDialog) {
    // The set-up script logs forever and meets a limit before any dialog exists, so runTimedDialog
    // reports no dialog. " limit of " matches either the time or the output limit.
    const bool opened = runTimedDialog(seal(document(kControls, "while (true) { Log(\"setting up\"); }"), "pw"), prompts);
    EXPECT_FALSE(opened);
    EXPECT_EQ(log->count("scriptDialogSetup caught script exception"), 1);
    EXPECT_TRUE(log->contains(" limit of ")) << recordsText(*log);
}

TEST_F(ServerAdminTest, LogAndLogErrorCountAgainstTheOutputLimit) {
    ASSERT_TRUE(runDialog(seal(document(kControls, "var x = 1;"), "pw"), prompts, [&](ServerAdminController& a) {
        script::ScriptLimits limits;
        // A fresh engine gets its own limits: 30 output bytes, with maxMillis set to 0, and only
        // the output limit is expected to end the script.
        limits.maxOutputBytes = 30;
        limits.maxMillis = 0;
        for (const char* function : {"Log", "LogError"}) {
            script::Engine engine(limits);
            ServerAdminFunctions::registerAll(a, engine);
            // The first text is 19 bytes for Log and 24 for LogError, both within 30. The second
            // text adds 15 or 20 bytes and passes 30, so the first call is logged and the second
            // never is.
            const std::string first = std::string(function) + " first line, 20+", second = std::string(function) + " second line";
            try {
                engine.eval(std::string(function) + "(\"" + first + "\"); " + function + "(\"" + second + "\");");
                // Reached only if both calls returned without an error.
                ADD_FAILURE() << function << " went past the output limit";
            } catch (const script::ScriptError& error) {
                EXPECT_NE(std::string(error.what()).find("output limit of 30 bytes reached"), std::string::npos) << error.what();
            }
            EXPECT_EQ(log->count(first), 1) << function;
            EXPECT_EQ(log->count(second), 0) << function;
        }
    }));
}

TEST_F(ServerAdminTest, TimeTheUserTakesInAPromptIsNotTheScripts) {
    // A time limit far above the callback's own work, and a user who thinks twice as long as it.
    script::ScriptLimits limits = ServerAdminController::dialogLimits();
    limits.maxMillis = 500;
    prompts.yes = true;
    // The prompt answers yes after 1000 ms, twice the limit. The callback passes only if time
    // spent waiting for the user is not charged to the script.
    prompts.answerAfter = std::chrono::milliseconds(1000);
    const char* script = R"(
def buttonClicked(name) {
  if (YesNoMsgBox("Sure?")) { var i = 0; while (i < 1000) { i = i + 1; } Log("answered yes"); }
}
)";
    ASSERT_TRUE(runDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        fire(a.dialog().FindWindow("status"));
        EXPECT_EQ(log->count("answered yes"), 1);
        EXPECT_EQ(log->count("script failed"), 0);
    }, 7, "Lab", limits));
}

// What a script keeps between callbacks counts against the document's memory limit: callbacks that each
// add 2,000 globals end with the memory error once the globals fill it (and each one after), and the dialog's
// script never holds more than the limit.
TEST_F(ServerAdminTest, GlobalsKeptBetweenCallbacksCountAgainstTheMemoryLimit) {
    const char* script = R"(
global calls = 0;
def buttonClicked(name) {
  ++calls;
  for (var i = 0; i < 2000; ++i) { add_global(i, "g${calls}_${i}"); }
  Log("callback added its globals");
}
)";
    // The dialog's live-memory limit; the expected error record names this number.
    const size_t limit = ServerAdminController::dialogLimits().maxLiveBytes;
    ASSERT_TRUE(runDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        // Up to 300 callbacks, ending three after the limit was first met (each later one meets it too).
        const std::string memoryError = "buttonClicked (status) script failed, memory limit of " + std::to_string(limit);
        int calls = 0;
        // Stops after 300 callbacks, or once three memory errors are logged.
        for (; calls < 300 && log->count(memoryError) < 3; ++calls) fire(a.dialog().FindWindow("status"));
        const int failed = log->count(memoryError);
        EXPECT_EQ(failed, 3) << "300 callbacks of 2,000 globals each never met the memory limit";
        // Each callback either logged its record or failed, so the two counts add up to the number
        // of clicks.
        EXPECT_EQ(failed + log->count("callback added its globals"), calls);
        ASSERT_NE(a.scriptMemory(), nullptr);
        // An error's text (under 4 KiB) is made even at the limit, so that the error is reported.
        EXPECT_LE(a.scriptMemory()->peak, limit + 4096);
        // Held memory above half the limit shows that the kept globals themselves are counted.
        EXPECT_GT(a.scriptMemory()->held, limit / 2);  // the globals are counted
        EXPECT_TRUE(a.dialog().IsModal());
    }));
}

TEST_F(ServerAdminTest, PasswordChangeKeysTheNextRequestAndTooLongIsRefused) {
    BusAdminServer server("pw");
    // wxID_OK tries the current password plus 49 characters. "n3w-secret" is 10 bytes, giving 59,
    // which is over 56, so SetAdminPassword raises and the password stays. The next command
    // therefore still goes out under "n3w-secret".
    const char* script = R"(
def buttonClicked(name) {
  if (name == "status") { SetAdminPassword("n3w-secret"); RemoteExec("after", "done"); }
  if (name == "wxID_OK") {
    try { SetAdminPassword("${GetAdminPassword()}0123456789012345678901234567890123456789012345678"); }
    catch (e) { Log("refused: ${e.what()}"); }
    RemoteExec("still", "done");
  }
}
def done(result) { Log("answered ${result} under ${GetAdminPassword()}"); }
)";
    ASSERT_TRUE(runDialog(seal(document(kControls, script), "pw"), prompts, [&](ServerAdminController& a) {
        fire(a.dialog().FindWindow("status"));
        EXPECT_TRUE(log->waitFor("answered after under n3w-secret"));
        fire(a.dialog().FindWindow(wxID_OK));
        EXPECT_TRUE(log->waitFor("answered still under n3w-secret"));
        EXPECT_TRUE(log->contains("the password is longer than 56 bytes"));
    }));
    // Both commands reached the server, the first of them sent after the change.
    EXPECT_EQ(server.commands, (std::vector<std::string>{"after", "still"}));
}

TEST_F(ServerAdminTest, ASecondDocumentWhileOneRunsIsRefusedAndAnswersAfterCloseAreDropped) {
    const std::vector<unsigned char> sealed = seal(document(kControls, "def onLate(r) { Log(\"late\"); }"), "pw");
    ASSERT_TRUE(runDialog(sealed, prompts, [&](ServerAdminController& a) {
        ScriptedPrompts other;
        { ServerAdminController second(nullptr, sealed.data(), int(sealed.size()), 8, "Other", &other); }
        EXPECT_EQ(other.passwordPrompts, 0);
        EXPECT_TRUE(log->contains("Another server administration dialog is open"));
        EXPECT_EQ(ServerAdminController::active(), &a);
    }));
    AdminChannel channel;
    channel.usePassword("pw");
    // After the dialog has closed, an answer sealed under the same password and naming onLate is
    // posted; it must be dropped, so "late" never appears.
    const std::vector<uint8_t> late = channel.sealRemoteExec(RemoteExecRecord{"r", "onLate", ""});
    Bus::post<EVT_REMOTE_EXEC_RESPONSE>(RemoteExecResponse(late.data(), int32_t(late.size())));
    testsupport::pumpPending();
    EXPECT_FALSE(log->contains("late"));
    // The next dialog starts from the same state.
    EXPECT_TRUE(runDialog(sealed, prompts));
}

TEST_F(ServerAdminTest, MalformedAnswersAreDroppedWithAnErrorLog) {
    ASSERT_TRUE(runDialog(seal(document(kControls, "def cb(r) { Log(\"called\"); }"), "pw"), prompts,
                          [&](ServerAdminController&) {
                              // Two malformed answers: the first hands over only 11 bytes, and the
                              // second a 14-byte body. Each must be dropped with its own record.
                              const std::vector<uint8_t> shortOne = seal(std::string(11, '\0'), "pw");
                              Bus::post<EVT_REMOTE_EXEC_RESPONSE>(RemoteExecResponse(shortOne.data(), 11));
                              std::string head("\x05\0\0\0\x02\0\0\0\0\0\0\0" "ab", 14);  // lengths pass the end
                              const std::vector<uint8_t> past = seal(head, "pw");
                              Bus::post<EVT_REMOTE_EXEC_RESPONSE>(RemoteExecResponse(past.data(), int32_t(past.size())));
                              EXPECT_TRUE(yieldUntil([&] { return log->count("remote execution answer was dropped") == 2; }));
                          }));
    // Neither answer reached cb.
    EXPECT_FALSE(log->contains("called"));
}

// ---- the function set -------------------------------------------------------------------------------------

struct FunctionCase {
    const char* name;
    const char* script;    // run at set-up; logs "R:<value>"
    const char* expected;  // the log record expected (a part of it)
};
void PrintTo(const FunctionCase& c, std::ostream* out) { *out << c.name; }

// SubStr("abc", 1, -1) gives "bc". Start 3 gives "", and start 4 raises, which ends set-up.
// SizeT(-1) wraps to 2^64 - 1. Empty tokens are kept for "a,,b" but not on spaces. In the long
// case, the delimiter set is 262,144 commas plus ";" and the text is 262,144 "a"s plus ";b", so
// the token lengths add up to 262,145.
std::vector<FunctionCase> functionCases() {
    return {
        {"SubStrRest", R"(Log("R:" + SubStr("abc", 1, -1));)", "R:bc"},
        {"SubStrAtEnd", R"(Log("R:[" + SubStr("abc", 3, 5) + "]");)", "R:[]"},
        {"SubStrPastEnd", R"(SubStr("abc", 4, 1);)", "scriptDialogSetup caught script exception"},
        {"RemoveCRLFAndTrim", "Log(\"R:[\" + RemoveCRLFAndTrim(\" a\\r\\nb \\n\") + \"]\");", "R:[ab]"},
        {"ClientVersion", R"(Log("R:" + GetClientVersion());)", "R:5.4.7"},
        {"NotTheOtherModel", R"(Log("R:${isMR3040()}");)", "R:false"},
        {"SizeTOfMinusOne", R"(Log("R:${SizeT(-1)}");)", "R:18446744073709551615"},
        {"WxStringRoundTrip", "Log(\"R:\" + StdString(wxString(\"h\xc3\xa9\")) + \" ${wxStringLen(wxString(\"h\xc3\xa9\"))}\");",
         "R:h\xc3\xa9 2"},
        {"LogKeepsPercentSigns", R"(Log("R:100%s %d");)", "R:100%s %d"},
        {"ButtonReachesEnable", R"(Log("R:${Enable(Button("status"), false)} ${GetControl("status").Enable(true)}");)",
         "R:true true"},
        {"WrongClassIsNull", R"(Log("R:${is_var_null(CheckBox("status"))} ${is_var_null(GetControl("nothing"))}");)",
         "R:true true"},
        {"LookupByLabel", R"(Log("R:${is_var_null(Button("Status"))}");)", "R:false"},
        {"CheckBoxState", R"(SetValue(CheckBox("check1"), true); Log("R:${IsChecked(CheckBox("check1"))}");)", "R:true"},
        {"RadioState", R"(RadioButton("radio1").SetValue(true); Log("R:${RadioButton("radio1").GetValue()}");)", "R:true"},
        {"ChoiceItems",
         R"(var c = Choice("choice1"); Log("R:${c.GetSelection()}"); Append(c, wxString("gamma")); SetStringSelection(c, wxString("gamma")); Log("R:${c.GetSelection()}");)",
         "R:2"},
        {"NoChoiceSelected", R"(Log("R:${Choice("choice1").GetSelection()}");)", "R:-1"},
        {"ComboBox",
         R"(var b = ComboBox("combo1"); Clear(b); Log("R:[" + StdString(b.GetValue()) + "]"); b.SetValue(wxString("typed")); Log("R:" + StdString(GetValue(b)));)",
         "R:typed"},
        {"TextCtrl", R"(var t = TextCtrl("text1"); t.SetValue(wxString("hi")); Log("R:" + StdString(t.GetValue()));)", "R:hi"},
        {"TokensWithEmpty",
         R"(var t = StringTokenizer("a,,b", ","); var s = ""; while (HasMoreTokens(t)) { s += "[" + StdString(GetNextToken(t)) + "]"; } DeleteStringTokenizer(t); Log("R:" + s);)",
         "R:[a][][b]"},
        {"TokensOnWhiteSpace",
         R"(var t = StringTokenizer("a  b ", " "); var s = ""; while (HasMoreTokens(t)) { s += "[" + StdString(GetNextToken(t)) + "]"; } Log("R:" + s);)",
         "R:[a][b]"},
        {"TokensOfALongTextByALongSet",
         R"(var d = ","; while (size(d) < 262144) { d += d } d += ";"; var a = "a"; while (size(a) < 262144) { a += a } var t = StringTokenizer(a + ";b", d); var n = 0; while (HasMoreTokens(t)) { n += size(StdString(GetNextToken(t))) } Log("R:${n}");)",
         "R:262145"},
        {"DeletedTokenizerRefused", R"(var t = StringTokenizer("a", ","); DeleteStringTokenizer(t); HasMoreTokens(t);)",
         "the tokenizer was deleted"},
        {"TextInputConfirmed", R"(Log("R:[" + GetTextInput("msg", "default") + "]");)", "R:[typed answer]"},
        {"YesNo", R"(Log("R:${YesNoMsgBox("sure?")}");)", "R:false"},
        {"PopupChosen", R"(Log("R:[" + ShowPopupMenu("menu1") + "]");)", "R:[second]"},
        {"PopupUnknownMenu", R"(Log("R:[" + ShowPopupMenu("nomenu") + "]");)", "R:[]"},
        {"UnchosenFileRefused", R"(Log("R:${GetFileSize("/etc/hostname")} [" + GetFileData("/etc/hostname") + "] ${DeleteFile("/tmp/x")}");)",
         "R:0 [] false"},
        {"CloseEndsTheDialog", R"(def buttonClicked(n) { Close(GetControl("mainDialog"), false); } Log("R:ok");)", "R:ok"},
    };
}

class ServerAdminFunctionSet : public ServerAdminTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(ServerAdminFunctionSet, GivesTheScriptWhatItExpects) {
    // Answers for GetTextInput and ShowPopupMenu, matching TextInputConfirmed and PopupChosen.
    prompts.textAnswer = "typed answer";
    prompts.popupChoice = "second";
    const bool opened = runDialog(seal(document(kControls, GetParam().script, kMenu), "pw"), prompts,
                                  [&](ServerAdminController& a) {
                                      // Only this case needs a click after set-up, because its
                                      // script defines buttonClicked to close the dialog.
                                      if (std::string(GetParam().name) == "CloseEndsTheDialog") {
                                          fire(a.dialog().FindWindow("status"));
                                          EXPECT_TRUE(yieldUntil([&] { return !a.dialog().IsModal(); }));
                                      }
                                  });
    std::string records;
    for (const wxString& record : log->records()) records += "\n  " + record.ToStdString(wxConvUTF8);
    // A case that expects an "R:" record must open. A case that expects an error record must not,
    // because its set-up script failed.
    EXPECT_EQ(opened, std::string(GetParam().expected).rfind("R:", 0) == 0) << "log:" << records;
    EXPECT_TRUE(log->contains(wxString::FromUTF8(GetParam().expected))) << GetParam().expected << "\nlog:" << records;
}

INSTANTIATE_TEST_SUITE_P(Functions, ServerAdminFunctionSet, ::testing::ValuesIn(functionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerAdminTest, FileFunctionsReachOnlyChosenFiles) {
    // mkdtemp replaces the X's with a unique name and creates the directory.
    char dir[] = "/tmp/qv-admin-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string saved = std::string(dir) + "/out.bin", big = std::string(dir) + "/big.bin";
    const std::string other = std::string(dir) + "/other.bin";
    std::ofstream(other) << "keep";
    // other holds 4 bytes and is never chosen through a prompt; the script reaches it only by its
    // path.
    ASSERT_EQ(truncate(other.c_str(), 4), 0);
    { std::ofstream(big).put('x'); }
    // 8 MiB + 1 gives 8,388,609 bytes, one above the 8,388,608 that GetFileData allows.
    ASSERT_EQ(truncate(big.c_str(), 8 * 1024 * 1024 + 1), 0);
    // Only two answers are given for three file prompts, and R6 expects the third to give an empty
    // path.
    prompts.files = {wxString(saved), wxString(big)};
    const std::string script = R"(
var p = SelectFileForSave("out.bin", "*.bin");
Log("R1:${AppendFile(p, "4a0")} ${AppendFile(p, "")} ${AppendFile(p, "4A")}");
Log("R2:${GetFileSize(p)} " + GetFileData(p));
var b = SelectFileForOpen("*.bin");
Log("R3:[" + GetFileData(b) + "] ${GetFileSize(b)} ${DeleteFile(b)} ${AppendFile(b, "41")}");
Log("R4:${DeleteFile(")" + other + R"(")} ${GetFileSize(")" + other + R"(")}");
Log("R5:${DeleteFile(p)} ${DeleteFile(p)} ${GetFileSize(p)}");
Log("R6:[" + SelectFileForOpen("*") + "]");
)";
    EXPECT_TRUE(runDialog(seal(document(kControls, script), "pw"), prompts));
    EXPECT_TRUE(log->contains("R1:true true true"));
    EXPECT_TRUE(log->contains("R2:2 \\\\x4a\\\\x2a"));
    // The chosen large file reports its size, but its data is refused. Deleting it and appending
    // to it both return false.
    EXPECT_TRUE(log->contains("R3:[] 8388609 false false"));
    EXPECT_TRUE(log->contains("more than the 8388608 allowed"));
    // Deleting an unchosen path fails, and its size reads as 0 even though it holds 4 bytes.
    EXPECT_TRUE(log->contains("R4:false 0"));
    // Deleting the chosen save file twice returns true both times and leaves its size at 0.
    EXPECT_TRUE(log->contains("R5:true true 0"));
    EXPECT_TRUE(log->contains("R6:[]"));
    // Each request is recorded as the kind, then the suggested name and the filter, joined by "|".
    EXPECT_EQ(prompts.fileRequests, (std::vector<wxString>{"save out.bin|*.bin", "open |*.bin", "open |*"}));
    struct stat info {};
    // A successful stat shows that the unchosen file still exists.
    EXPECT_EQ(stat(other.c_str(), &info), 0) << "an unchosen file was deleted";
    std::remove(big.c_str());
    std::remove(other.c_str());
    rmdir(dir);
}

TEST_F(ServerAdminTest, MessageBoxesAreQueuedForTheMainWindow) {
    BusRecorder boxes({EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    // The boxes are only posted, so the script goes on to log "R:returned" before either box is
    // delivered.
    EXPECT_TRUE(runDialog(seal(document(kControls, R"(ErrorMsgBox("bad"); InfoMsgBox("fine"); Log("R:returned");)"), "pw"),
                          prompts));
    EXPECT_TRUE(log->contains("R:returned"));
    testsupport::pumpPending();
    const auto shown = boxes.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "bad");
    // 516 is the style used for error boxes in the flow cases, and 2052 the one used for the
    // nothing-to-configure box.
    EXPECT_EQ(shown[0].style, 516);
    EXPECT_EQ(shown[1].text, "fine");
    EXPECT_EQ(shown[1].style, 2052);
}

}  // namespace
