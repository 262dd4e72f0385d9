// GetPasswordPayload: a transport thread needs the client certificate's password and waits for the main
// thread to ask the user. EVT_SYNCHRONOUS_GET_PASSWORD; usable only inside one process.
// Ownership: `reply` is shared between the waiting thread and every copy of this record, so the answering
// handler can always write to it, even when the waiter has given up (its wait is bounded).
// Threading: the waiter calls reply->waitFor(...) on its own thread; the main-thread handler calls
// reply->answer(text) when the user confirms (the entered text) or reply->cancel() when the user cancels.
#pragma once

#include <memory>

#include <wx/object.h>
#include <wx/string.h>

#include "ReplySlot.h"

class GetPasswordPayload : public wxObject {
public:
    GetPasswordPayload() = default;
    GetPasswordPayload(const wxString& prompt, std::shared_ptr<ReplySlot<wxString>> reply);


    wxString prompt;                             // the prompt to show, already translated
    std::shared_ptr<ReplySlot<wxString>> reply;  // where the answer goes; may be null in a default record
};
