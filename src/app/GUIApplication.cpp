/*
 * Desktop shell: plugs the window message-box interaction into LocalApplication, turns a failed
 * toolkit start into exit status 1, and routes wxEVT_QUERY_END_SESSION to handleSystemShutdown. It
 * also defines the two factory functions that main() uses.
 */
#include "app/GUIApplication.h"

#include "app/DesktopShell.h"
#include "entry/ProcessPlatform.h"
#include "gui/GUIController.h"
#include "gui/MessageBoxInteraction.h"
#include "gui/ServiceGUIApplication.h"

GUIApplication::GUIApplication() : wxApp(), LocalApplication(this), interaction_(new MessageBoxInteraction) {
    // The destructor unregisters this interaction before interaction_ itself is destroyed.
    setUserInteraction(interaction_.get());
    Bind(wxEVT_QUERY_END_SESSION, [this](wxCloseEvent&) { handleSystemShutdown(); });
}

GUIApplication::~GUIApplication() { setUserInteraction(nullptr); }

bool GUIApplication::Initialize(int& argc, wxChar** argv) {
    if (wxApp::Initialize(argc, argv)) return true;
    platform.exitCode = 1;  // no display (the toolkit said why): the program did not start
    return false;
}

bool GUIApplication::OnInit() {
    // Runs before OnInitImpl.
    GTKSuppressDiagnostics();
    return OnInitImpl();
}

std::unique_ptr<Controller> GUIApplication::createDesktopController() {
    return std::make_unique<GUIController>(logName(), this, flags.adminMode);
}

wxAppConsole* createDesktopApplication() { return new GUIApplication; }
wxAppConsole* createServiceFrontEndApplication() { return new ServiceGUIApplication; }
