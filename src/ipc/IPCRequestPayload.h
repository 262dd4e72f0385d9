// IPCRequestPayload: the record of EVT_IPC_REQUEST, one command request handed from an endpoint thread to the
// main thread. Copying copies the text and shares the reply slot; the slot stays alive as long as any
// copy or the waiting thread holds it, so an answer never lands in freed memory.
#pragma once

#include <memory>

#include <wx/object.h>
#include <wx/string.h>

#include "ipc/RequestOrigin.h"
#include "ipc/SyncClass.h"

class IPCRequestPayload : public wxObject {
public:
    IPCRequestPayload() = default;
    IPCRequestPayload(std::shared_ptr<SyncClass> sync, const wxString& request,
                      const RequestOrigin& origin = RequestOrigin::unknown())
        : sync(std::move(sync)), request(request), origin(origin) {}
    IPCRequestPayload(const IPCRequestPayload& other) : wxObject() { copyIn(other); }
    IPCRequestPayload& operator=(const IPCRequestPayload& other) {
        copyIn(other);
        return *this;
    }
    void copyIn(const IPCRequestPayload& other) {
        sync = other.sync;
        request = other.request;
        origin = other.origin;
    }

    std::shared_ptr<SyncClass> sync;
    wxString request;
    RequestOrigin origin;  // who sent it, as far as the endpoint can tell
};
