// UseTestHost: a UsageHost for the device-use tests: an in-memory configuration (FakeApplication), its own
// mirror, a recording stand-in for the driver bridge (counts creations, can be made to fail) and a
// scripted password prompt. Helpers add servers and devices to the mirror.
#pragma once

#include <optional>

#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "support/FakeApplication.h"

class UseTestHost : public UsageHost {
public:
    Application& application() override { return app; }
    StateMirror& stateMirror() override { return mirror; }
    DriverBinding bindClientDriver() override;
    void deleteConfigEntry(const wxString& key) override { app.remove(key); }
    void deleteConfigGroup(const wxString& group) override { app.removeGroup(group); }
    bool askPassword(const wxString& prompt, wxString* answer) override;

    // A live server (state 3) with serial SN1, name Hub, host 127.0.0.1, port 7575 unless changed.
    ConnectionEvent& addServer(uint16_t connectionId, const wxString& serial = "SN1", const wxString& name = "Hub");
    // A device with vendor 0x1234, product 0x5678, product text "Stick". `mine`: bound to this client.
    DeviceEvent& addDevice(uint16_t connectionId, uint32_t address, uint8_t state = 1, bool mine = false);

    FakeApplication app;
    StateMirror mirror;
    int driverStarts = 0;           // successful bindClientDriver() calls that created the stand-in
    bool driverCanStart = true;     // false: every creation fails
    bool driverExists = false;
    bool driverOpens = false;       // true: a creation answers Opening (the test posts the outcome)
    std::optional<wxString> passwordAnswer;  // nullopt: the prompt is cancelled
    int passwordPrompts = 0;
};
