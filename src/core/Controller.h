// Controller: base of the mode controllers (the desktop main window's GUIController and the service's
// ConsoleController). Owned by whoever creates it (LocalApplication::controller, or the service front end's
// window application); deleting it removes every binding it made.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

class Application;

class Controller : public wxEvtHandler {
public:
    Controller(const wxString& name, Application* app, bool adminMode) : name(name), app(app), adminMode(adminMode) {}
    ~Controller() override = default;

    // Called once by the start-up after the connection manager exists.
    virtual void start() = 0;
    // The controller's own orderly stop.
    virtual void shutdown() = 0;

    wxString name;
    Application* app;  // not owned
    bool adminMode;
};
