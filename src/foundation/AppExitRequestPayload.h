// AppExitRequestPayload: the exit request (EVT_APP_EXIT_REQUEST). askIfInUse asks the user first while devices
// are in use; false quits without asking.
#pragma once

#include <wx/object.h>

class AppExitRequestPayload : public wxObject {
public:
    AppExitRequestPayload() = default;
    explicit AppExitRequestPayload(bool askIfInUse) : askIfInUse(askIfInUse) {}
    AppExitRequestPayload(const AppExitRequestPayload& other) : wxObject() { copyIn(other); }
    AppExitRequestPayload& operator=(const AppExitRequestPayload& other) {
        copyIn(other);
        return *this;
    }
    void copyIn(const AppExitRequestPayload& other) { askIfInUse = other.askIfInUse; }

    bool askIfInUse = false;
};
