// The certificate files of Advanced Settings, checked at Save: a path that names no file that can be read is
// refused with the field and the path, at the check and in the dialog (nothing saved, the dialog open on the
// field); what the links can read passes.
#include <sys/stat.h>

#include "DialogFixture.h"
#include "dialogs/CertificatePathCheck.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/SettingsDialogController.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "support/BusRecorder.h"
#include "support/ChildProcess.h"

namespace {
// A readable certificate file, a directory and a FIFO of certificate names, and a name of nothing.
struct CertificateFiles {
    CertificateFiles() {
        testsupport::writeFile(dir.file("good.pem"), "a certificate");
        ::mkdir(dir.file("folder.pem").c_str(), 0700);
        ::mkfifo(dir.file("fifo.pem").c_str(), 0600);
    }
    // The path of "good", "folder", "fifo" or "missing"; empty for null.
    wxString path(const char* kind) const { return kind ? wxString(dir.file(std::string(kind) + ".pem")) : wxString(); }
    testsupport::TempDir dir;
};

struct PathsCase {
    const char* name;
    const char* text;
    std::vector<const char*> paths;
};
void PrintTo(const PathsCase& c, std::ostream* out) { *out << c.name; }

// Each field naming one kind of file, read here (the desktop program) or by the background service (the
// front end): which field is refused, and why.
struct RefusalCase {
    const char* name;
    const char* client;  // the client certificate's file kind (behind a server entry); null: none
    const char* ca;      // the CA file's kind; null: none
    bool readHere;
    int refused;      // the refused field, -1 for none
    const char* why;  // in the message, after the path
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
}  // namespace

class CertificatePaths : public ::testing::TestWithParam<PathsCase> {};

TEST_P(CertificatePaths, AreThePathsTheLinksRead) {
    const std::vector<wxString> expected(GetParam().paths.begin(), GetParam().paths.end());
    EXPECT_EQ(CertificatePathCheck::paths(GetParam().text), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CertificatePaths,
    ::testing::Values(PathsCase{"Empty", "", {}}, PathsCase{"OnePath", "/etc/ca.pem", {"/etc/ca.pem"}},
                      PathsCase{"PerServerAndDefault", "lab:7574|/a.pem,/b.pem", {"/a.pem", "/b.pem"}},
                      PathsCase{"Ipv6Server", "[::1]:7574|/a.pem", {"/a.pem"}},
                      PathsCase{"EmptyPiecesAndNoPath", ",lab:7574|,", {}}),
    [](const ::testing::TestParamInfo<PathsCase>& info) { return std::string(info.param.name); });

class CertificateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CertificateRefusal, NamesTheFieldAndThePathThatCannotBeRead) {
    const RefusalCase& c = GetParam();
    CertificateFiles files;
    const wxString client = files.path(c.client), ca = files.path(c.ca);
    size_t index = 99;
    wxString message;
    const bool refused = CertificatePathCheck::refusal(
        {{"Client certificate file", c.client ? "lab:7574|" + client : wxString()}, {"Certificate authority file", ca}},
        c.readHere, &index, &message);
    EXPECT_EQ(refused, c.refused >= 0) << message;
    if (!refused) return;
    EXPECT_EQ(int(index), c.refused);
    const wxString field = c.refused == 0 ? "Client certificate file" : "Certificate authority file";
    const wxString path = c.refused == 0 ? client : ca;
    EXPECT_EQ(message, field + ": \"" + path + "\" cannot be read (" + c.why + "), so nothing was saved.");
}

INSTANTIATE_TEST_SUITE_P(
    Files, CertificateRefusal,
    ::testing::Values(RefusalCase{"BothEmpty", nullptr, nullptr, true, -1, ""},
                      RefusalCase{"BothReadable", "good", "good", true, -1, ""},
                      RefusalCase{"MissingCa", nullptr, "missing", true, 1, "No such file or directory"},
                      RefusalCase{"DirectoryAsClientCertificate", "folder", "good", true, 0, "it is not a regular file"},
                      RefusalCase{"FifoAsCa", "good", "fifo", true, 1, "it is not a regular file"},
                      RefusalCase{"ClientCertificateFirst", "missing", "missing", true, 0, "No such file or directory"},
                      RefusalCase{"MissingCaForTheService", nullptr, "missing", false, 1, "No such file or directory"},
                      RefusalCase{"DirectoryForTheService", "folder", nullptr, false, 0, "it is not a regular file"},
                      RefusalCase{"ReadableForTheService", "good", "good", false, -1, ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

namespace {
class CertificateSettings : public DialogFixture {};

struct NoQuestions : DialogPrompts {
    int asked = 0;
    void showMessage(wxWindow*, const wxString&, long) override {}
    int askQuestion(wxWindow*, const wxString&, long, const wxString&, const wxString&, const wxString&) override {
        ++asked;
        return wxID_YES;
    }
    bool chooseFile(wxWindow*, const wxString&, const wxString&, wxString*) override { return false; }
};
}  // namespace

// Save with a certificate file that cannot be read: the message names the field and the path, nothing is
// written, the program does not restart, and the dialog stays open on the field; a readable one is saved.
TEST_F(CertificateSettings, SaveRefusesAFileThatCannotBeReadAndSavesOneThatCan) {
    CertificateFiles files;
    struct Case {
        const char* control;
        wxString path;
        bool saved;
    };
    const Case cases[] = {{"caAuthFileTextCtrl", files.path("missing"), false},
                          {"clientCertFileTextCtrl", files.path("folder"), false},
                          {"caAuthFileTextCtrl", files.path("good"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.ToStdString());
        FakeApplication application;
        NoQuestions prompts;
        BusRecorder bus({EVT_APP_EXIT_REQUEST, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        bool onItsPage = false;
        ModalScript script;
        script.waitFor("settingsDialog").setText(c.control, c.path).click("settingsSaveButton");
        if (!c.saved) {
            script.settle().then([&] {
                onItsPage = onPageOf(c.control);
                return true;
            });
            script.click("settingsCancelButton");
        }
        SettingsDialogController dialog(frame, &application, &prompts);
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), c.saved ? 1u : 0u);
        EXPECT_EQ(application.writeCount() > 0, c.saved);
        if (c.saved) continue;
        EXPECT_TRUE(onItsPage);
        EXPECT_EQ(prompts.asked, 0);
        const auto messages = bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.Find("\"" + c.path + "\" cannot be read ("), wxNOT_FOUND) << messages[0].text;
        EXPECT_EQ(messages[0].style, MessageBoxStyle::error);
    }
}
