// ClientDriver: the bridge between the local virtual host controller's driver and the server connections.
// Created by the core when the first device is to be used; owned by LocalApplication.
#pragma once

#include <wx/event.h>

class ClientDriver : public wxEvtHandler {
public:
    ~ClientDriver() override = default;
    // How many devices are attached through the bridge now.
    virtual int getBindingsCount() { return 0; }
    // Detaches every device and stops the bridge's threads.
    virtual void shutdown() {}
};
