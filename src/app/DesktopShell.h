// Factories of the window shells, defined with the window code so that main() includes no window header.
#pragma once

class wxAppConsole;

// The desktop application object (main window).
wxAppConsole* createDesktopApplication();
// The window front end of a running background service.
wxAppConsole* createServiceFrontEndApplication();
