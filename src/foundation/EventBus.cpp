#include "EventBus.h"

namespace Bus {
namespace {
// Reads the protected wxAny through a pointer to member taken in a derived scope: no cast of the object.
struct PayloadAccess : wxThreadEvent {
    static const wxAny& of(const wxThreadEvent& event) { return event.*(&PayloadAccess::m_payload); }
};
}  // namespace

const wxAny& rawPayload(const wxThreadEvent& event) { return PayloadAccess::of(event); }

void queue(wxThreadEvent* event) {
    wxEvtHandler* bus = target();
    if (!bus) {
        delete event;  // no application object: nothing can receive it
        return;
    }
    wxQueueEvent(bus, event);
}

void deliverNow(wxThreadEvent& event) {
    if (wxEvtHandler* bus = target()) bus->ProcessEvent(event);
}

}  // namespace Bus
