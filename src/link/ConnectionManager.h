// ConnectionManager: owns every server connection and the discovery services.
// Created by the core's start-up on the main thread; shut down by event 32, which ends with event 34.
#pragma once

#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

class LocalApplication;
class ClientDriver;

class ConnectionManager : public wxEvtHandler {
public:
    // `clientDriver` is the address of the core's driver-bridge pointer (the bridge may come later).
    ConnectionManager(LocalApplication* app, ClientDriver** clientDriver);
    ~ConnectionManager() override;

    // The peer's numeric address / the server certificate's description; empty for an unknown id.
    wxString getIPAsString(uint16_t connectionId);
    wxString getSecurePeerInfoString(uint16_t connectionId);

private:
    void bindEvents();
    void unbindEvents();
    void handleShutdownRequest(wxThreadEvent& event);

    LocalApplication* app_;
    ClientDriver** clientDriver_;
};
