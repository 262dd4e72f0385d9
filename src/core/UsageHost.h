// UsageHost: what the device-use classes (DeviceUseFlow, AutoUseRules, DevicePasswords, ClientHooks) need
// from the client core besides the Application interface: the mirror, the driver bridge and deletion of
// configuration keys. LocalUsageHost implements it for LocalApplication; tests give their own.
//
// Threading: every operation is called on the main thread.
#pragma once

#include <wx/string.h>

class Application;
class ConnectionEvent;
class DeviceEvent;
class StateMirror;

// Where the driver bridge stands after a request for it.
enum class DriverBinding {
    Ready,    // bound: requests for the driver go out now
    Opening,  // being opened off the main thread; EVT_DRIVER_OPEN_DONE tells the outcome
    Failed,   // could not be started (the user has been told); a later request tries again
};

class UsageHost {
public:
    virtual ~UsageHost() = default;

    virtual Application& application() = 0;
    virtual StateMirror& stateMirror() = 0;
    // Creates the driver bridge and starts opening it when there is none; where it stands now.
    virtual DriverBinding bindClientDriver() = 0;
    // Deletes one entry and flushes the file.
    virtual void deleteConfigEntry(const wxString& key) = 0;
    // Deletes a whole group ("/AutoShare") and flushes the file.
    virtual void deleteConfigGroup(const wxString& group) = 0;
    // Asks the user for a password in a modal prompt (caption "Quorvane Client"). False when the user
    // cancelled or no one can be asked (no window).
    virtual bool askPassword(const wxString& prompt, wxString* answer) = 0;

    // The server qualifier of a connection record, by the application's qualify flags.
    wxString qualifierOf(const ConnectionEvent& connection);
    static wxString qualifierOf(const ConnectionEvent& connection, const Application& app);
    // The device is bound to this client's connection to its server.
    static bool usedByThisClient(const DeviceEvent& device);
};
