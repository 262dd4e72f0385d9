// LookupStateChangePayload: a lookup service found a server and hands over the connected transport to it.
// Event 12; usable only inside one process (it carries pointers).
// Ownership: `transport` changes hands with the event: the receiver calls takeTransport() and then gives it
// to a new connection or destroys it; the sender must not use it after posting. When the sender used
// handOver() and no receiver takes the transport (the event is dropped, e.g. at exit), the last copy of the
// payload destroys it. `source` is not owned.
// Copies share the pointers and the hand-over (copyIn copies pointers, not what they point at).
#pragma once

#include <memory>

#include <wx/object.h>
#include <wx/string.h>

class Transport;
class LookupService;

class LookupStateChangePayload : public wxObject {
public:
    LookupStateChangePayload() = default;
    LookupStateChangePayload(Transport* transport, LookupService* source, const wxString& serverSerial);
    LookupStateChangePayload(const LookupStateChangePayload& other);
    LookupStateChangePayload& operator=(const LookupStateChangePayload& other);
    ~LookupStateChangePayload() override = default;

    // Assigns every field of `other` (safe on itself).
    void copyIn(const LookupStateChangePayload& other);

    // Sender: hands `transport` over; `destroy` frees it if no receiver takes it.
    void handOver(Transport* transport, void (*destroy)(Transport*));
    // Receiver: the transport, now owned by the caller; null when another copy already took it.
    Transport* takeTransport();

    Transport* transport = nullptr;   // the connected transport to the server found
    LookupService* source = nullptr;  // the lookup service that found it
    wxString serverSerial;            // the serial (or label) under which the service found the server
    bool labelIsSerial = true;        // the label is a serial the server announced, not its address

private:
    // Owns the transport until a receiver takes it.
    class HandOver {
    public:
        HandOver(Transport* transport, void (*destroy)(Transport*)) : transport_(transport), destroy_(destroy) {}
        ~HandOver() {
            if (transport_) destroy_(transport_);
        }
        Transport* take() {
            Transport* taken = transport_;
            transport_ = nullptr;
            return taken;
        }

    private:
        Transport* transport_;
        void (*destroy_)(Transport*);
    };
    std::shared_ptr<HandOver> handOver_;
};
