/*
 * The toolkit application of the desktop program: it gives the LocalApplication base a message-box
 * interaction, turns a session-end query into the shutdown handling, and makes GUIController the
 * desktop controller.
 */
#include "gui/GUIApplication.h"

#include "core/DesktopShell.h"
#include "gui/GUIController.h"
#include "gui/MessageBoxInteraction.h"

GUIApplication::GUIApplication() : wxApp(), LocalApplication(this), interaction_(new MessageBoxInteraction) {
    setUserInteraction(interaction_.get());
    Bind(wxEVT_QUERY_END_SESSION, [this](wxCloseEvent&) { handleSystemShutdown(); });
}

// Unregisters the interaction before the member that owns it is destroyed.
GUIApplication::~GUIApplication() { setUserInteraction(nullptr); }

bool GUIApplication::OnInit() {
    GTKSuppressDiagnostics();
    return OnInitImpl();
}

Controller* GUIApplication::createDesktopController() { return new GUIController(logName, this, adminMode); }

wxAppConsole* createDesktopApplication() { return new GUIApplication; }
// No service front end in this build.
wxAppConsole* createServiceFrontEndApplication() { return nullptr; }
