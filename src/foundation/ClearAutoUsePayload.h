// ClearAutoUsePayload: deletes auto-use settings. EVT_AUTO_USE_CLEAR_ALL. Only the selector "*" (every setting) is
// acted on. A value record: the sender fills it, the event carries a copy, each receiver copies it out. No locks;
// each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class ClearAutoUsePayload : public wxObject {
public:
    ClearAutoUsePayload() = default;
    explicit ClearAutoUsePayload(const wxString& selector);


    wxString selector;  // which settings to delete
};
