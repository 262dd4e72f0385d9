// ServiceRequestForwarder: in the service front end, turns the window's request events into commands to
// the background service: a record-carrying request becomes "EVT," and the record's XML for its id, the
// four switch toggles their bare commands ("AUTOFIND", "AUTO USE ALL", "REVERSE", "SSLREVERSE"), and the
// reverse-client list request "LIST REVERSE,<serial>", whose reply comes back as EVT_LIST_REVERSE_CLIENTS_ACK.
// Requests of any other id have no receiver here. Replies are not examined and undelivered requests are dropped: the
// next state poll shows the service as it is.
//
// Threading: bind/unbind and the handlers on the main thread; the commands go out on the forwarder's own
// worker thread, one at a time in the order the events came, so the window never waits for the service.
// unbindEvents() sends what is queued (each command bounded by the command client's wait), then joins it.
#pragma once

#include <thread>

#include <wx/event.h>
#include <wx/string.h>

#include "foundation/BlockingQueue.h"
#include "foundation/EventBus.h"

class ServiceRequestForwarder {
public:
    ServiceRequestForwarder() = default;
    ~ServiceRequestForwarder();
    ServiceRequestForwarder(const ServiceRequestForwarder&) = delete;
    ServiceRequestForwarder& operator=(const ServiceRequestForwarder&) = delete;

    void bindEvents();
    void unbindEvents();

private:
    struct Job {
        wxString command;
        wxString reverseSerial;  // set for "LIST REVERSE": the reply goes back as EVT_LIST_REVERSE_CLIENTS_ACK
        bool listReverse = false;
    };

    template <int Id> void forwardRecord(wxThreadEvent& event);
    void forwardToggle(wxThreadEvent& event);
    void forwardListReverse(wxThreadEvent& event);
    void enqueue(Job job);
    void run();

    BlockingQueue<Job> queue_;
    std::thread worker_;
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};
