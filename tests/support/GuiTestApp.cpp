#include "support/GuiTestApp.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/wx.h>

#include "support/XvfbServer.h"

namespace guitest {
namespace {
class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

bool ensureGuiApp() {
    static testsupport::XvfbServer* display = new testsupport::XvfbServer;
    static bool ready = [] {
        if (display->display().empty()) return false;
        setenv("DISPLAY", display->display().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        wxApp::SetInstance(new GuiTestApp);
        int argc = 0;
        if (!wxEntryStart(argc, static_cast<wxChar**>(nullptr))) return false;
        wxApp::GTKSuppressDiagnostics();
        // A failed toolkit assertion fails the test instead of opening a dialog that nobody closes.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond << " " << msg << " in " << func << " at " << file << ":" << line;
        });
        delete wxLog::SetActiveTarget(new wxLogStderr);  // a log dialog would block the tests
        return wxTheApp->CallOnInit();
    }();
    return ready;
}

}  // namespace guitest
