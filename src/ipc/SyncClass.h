// SyncClass: the reply slot that joins one waiting command request (an endpoint thread) and the main
// thread, which stores the answer and, for commands that wait for a later outcome, the ListenFor.
//
// Ownership: shared (std::shared_ptr) by the waiting thread, the call that carries the request to the main
// thread and the hand-off's list of pending requests (RequestHandOff); whoever gives up first leaves nothing
// dangling.
// Threading: the main thread answers, the endpoint thread waits (bounded), the hand-off's stop cancels.
#pragma once

#include <memory>
#include <string>

#include <wx/object.h>
#include <wx/string.h>

#include "foundation/ReplySlot.h"
#include "ipc/ListenFor.h"

class SyncClass : public wxObject {
public:
    struct Answer {
        wxString text;
        std::string utf8;  // the answer as UTF-8 bytes, in place of `text` when inUtf8
        bool inUtf8 = false;
        std::shared_ptr<ListenFor> listenFor;  // set when the command waits for a later outcome
    };

    ReplySlot<Answer> reply;
};
