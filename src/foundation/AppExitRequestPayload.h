// AppExitRequestPayload: the exit request (EVT_APP_EXIT_REQUEST). askIfInUse asks the user first while devices
// are in use; false quits without asking.
#pragma once

#include <wx/object.h>

class AppExitRequestPayload : public wxObject {
public:
    AppExitRequestPayload() = default;
    explicit AppExitRequestPayload(bool askIfInUse) : askIfInUse(askIfInUse) {}

    bool askIfInUse = false;
};
