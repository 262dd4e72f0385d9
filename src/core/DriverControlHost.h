// DriverControlHost: what the debug-mode and custom-command handlers need from the client core besides the
// Application interface: the number of server connections, a yes/no question to the user and the driver
// bridge. LocalDriverControlHost implements it for LocalApplication; tests give their own.
//
// Threading: every operation is called on the main thread.
#pragma once

#include <wx/string.h>

class DriverControlHost {
public:
    virtual ~DriverControlHost() = default;

    // How many server connections exist now.
    virtual int connectionCount() = 0;
    // Asks the user; returns wxYES (2) or wxNO (8). Without a window the core answers yes itself.
    virtual int askQuestion(const wxString& text, int style) = 0;
    // Creates the driver bridge and starts opening it when there is none. True when a bridge is bound or
    // being opened (what is sent to it meanwhile goes out once it is bound); false when it could not be
    // started (the user has been told); a later call tries again.
    virtual bool bindClientDriver() = 0;
};
