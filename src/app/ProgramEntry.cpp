// The program library's entry (see ProgramLibrary): fixes the command-interface paths, decides the run mode
// and enters the toolkit.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <wx/app.h>
#include <wx/log.h>

#include "app/CommandLineOptions.h"
#include "app/ConsoleApplication.h"
#include "app/DesktopShell.h"
#include "entry/ProcessPlatform.h"
#include "ipc/PosixIPCClient.h"
#include "platform/ThreadStacks.h"

namespace {
bool isConsole = false;
bool isServiceGUI = false;

void assertHandler(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    wxString text = "assert:" + file + "," + wxString::Format("%d", line) + "," + func + "," + cond + "," + msg;
    wxLogMessage("%s", text);
}

// Every one-shot switch, in any spelling, and any line the parser refuses run without a window.
bool determineIfConsoleApplication(int argc, char** argv) { return CommandLineOptions::wantsConsole(argc, argv); }

bool determineIfServiceGUI(int argc, char**) {
    if (argc != 1) return false;
    wxString answer, error;
    return PosixIPCClient::issueIPCCommand("IS SERVICE", answer, error) && answer == "TRUE";
}

wxAppConsole* createApp() {
    if (isConsole) return new ConsoleApplication;
    if (isServiceGUI) {
        if (wxAppConsole* frontEnd = createServiceFrontEndApplication()) return frontEnd;
    }
    return createDesktopApplication();
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int quorvaneProgramMain(int argc, char** argv) {
    wxSetAssertHandler(assertHandler);
    srand(static_cast<unsigned>(time(nullptr)));
    // The executable refused such paths already; the library's own copy of the record is filled here.
    std::string refusal;
    if (!initProcessPlatform(&refusal)) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 2;
    }
    ThreadStacks::useDefaultSize();  // before the first thread
    // The service-discovery layer prints a porting notice to standard error on first use; it is not for our
    // users. Set before any thread starts (setenv is not safe alongside other threads).
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    isConsole = determineIfConsoleApplication(argc, argv);
    isServiceGUI = !isConsole && determineIfServiceGUI(argc, argv);
    wxApp::SetInitializerFunction(createApp);
    wxEntry(argc, argv);
    return platform.exitCode;
}
