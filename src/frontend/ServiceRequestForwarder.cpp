/*
 * Forwards the window's request events to the background service as command strings, sent from a
 * worker thread. bindEvents starts the worker on run() and subscribes one handler per event id.
 * Each handler builds a Job and enqueues it on queue_, and the worker takes jobs in arrival order
 * and sends each through ServiceCommandApplication::send. unbindEvents drops the subscriptions,
 * appends an end mark behind the queued jobs and joins the worker. Only a list-reverse job has its
 * reply posted back.
 */
#include "frontend/ServiceRequestForwarder.h"

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ThreadName.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "frontend/ServiceCommandApplication.h"

namespace {
// Returns references to function-local statics, so each reference stays valid after the call
// returns. Any id other than the four toggles yields the empty string.
const wxString& toggleCommand(int id) {
    static const wxString autoFind = "AUTOFIND", autoUseAll = "AUTO USE ALL", reverse = "REVERSE",
                          sslReverse = "SSLREVERSE", none;
    switch (id) {
        case EVT_TOGGLE_AUTO_FIND: return autoFind;
        case EVT_TOGGLE_AUTO_USE_ALL: return autoUseAll;
        case EVT_TOGGLE_REVERSE_LOOKUP: return reverse;
        case EVT_TOGGLE_SSL_REVERSE_LOOKUP: return sslReverse;
        default: return none;
    }
}
}  // namespace

ServiceRequestForwarder::~ServiceRequestForwarder() { unbindEvents(); }

void ServiceRequestForwarder::bindEvents() {
    // A non-empty subscription list means the forwarder is already bound. Returning here keeps a
    // second call from assigning a new thread over a joinable worker_, which would terminate the
    // program.
    if (!subscriptions_.empty()) return;
    worker_ = ThreadName::start(ThreadRole::RequestForwarder, [this] { run(); });
    auto& s = subscriptions_;
    s.add<EVT_PERFORM_STOP_USING_DEVICE>(this, &ServiceRequestForwarder::forwardRecord<EVT_PERFORM_STOP_USING_DEVICE>);
    s.add<EVT_PERFORM_RENAME_SERVER>(this, &ServiceRequestForwarder::forwardRecord<EVT_PERFORM_RENAME_SERVER>);
    s.add<EVT_MANUAL_LOOKUP_ADD_SERVER>(this, &ServiceRequestForwarder::forwardRecord<EVT_MANUAL_LOOKUP_ADD_SERVER>);
    s.add<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(this,
                                           &ServiceRequestForwarder::forwardRecord<EVT_MANUAL_LOOKUP_REMOVE_SERVER>);
    s.add<EVT_NEXLUME_LOOKUP_ADD_SERVER>(this, &ServiceRequestForwarder::forwardRecord<EVT_NEXLUME_LOOKUP_ADD_SERVER>);
    s.add<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(this,
                                            &ServiceRequestForwarder::forwardRecord<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>);
    s.add<EVT_SET_DEVICE_NICKNAME>(this, &ServiceRequestForwarder::forwardRecord<EVT_SET_DEVICE_NICKNAME>);
    // The four switch toggles share one handler, which reads only the event id to pick the
    // command.
    s.add<EVT_TOGGLE_AUTO_FIND>(this, &ServiceRequestForwarder::forwardToggle);
    s.add<EVT_TOGGLE_AUTO_USE_ALL>(this, &ServiceRequestForwarder::forwardToggle);
    s.add<EVT_TOGGLE_AUTO_USE_BY_SERVER>(this, &ServiceRequestForwarder::forwardRecord<EVT_TOGGLE_AUTO_USE_BY_SERVER>);
    s.add<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>(
        this, &ServiceRequestForwarder::forwardRecord<EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT>);
    s.add<EVT_TOGGLE_AUTO_USE_BY_DEVICE>(this, &ServiceRequestForwarder::forwardRecord<EVT_TOGGLE_AUTO_USE_BY_DEVICE>);
    s.add<EVT_TOGGLE_AUTO_USE_BY_PORT>(this, &ServiceRequestForwarder::forwardRecord<EVT_TOGGLE_AUTO_USE_BY_PORT>);
    s.add<EVT_REQUEST_USE_DEVICE>(this, &ServiceRequestForwarder::forwardRecord<EVT_REQUEST_USE_DEVICE>);
    s.add<EVT_REQUEST_STOP_USING_DEVICE>(this, &ServiceRequestForwarder::forwardRecord<EVT_REQUEST_STOP_USING_DEVICE>);
    s.add<EVT_TOGGLE_REVERSE_LOOKUP>(this, &ServiceRequestForwarder::forwardToggle);
    s.add<EVT_TOGGLE_SSL_REVERSE_LOOKUP>(this, &ServiceRequestForwarder::forwardToggle);
    s.add<EVT_CUSTOM_COMMAND>(this, &ServiceRequestForwarder::forwardRecord<EVT_CUSTOM_COMMAND>);
    s.add<EVT_IGNORE_DEVICE_REQUEST>(this, &ServiceRequestForwarder::forwardRecord<EVT_IGNORE_DEVICE_REQUEST>);
    s.add<EVT_ADD_REVERSE_CLIENT>(this, &ServiceRequestForwarder::forwardRecord<EVT_ADD_REVERSE_CLIENT>);
    s.add<EVT_REMOVE_REVERSE_CLIENT>(this, &ServiceRequestForwarder::forwardRecord<EVT_REMOVE_REVERSE_CLIENT>);
    // This request has its own handler because its reply must be posted back together with the
    // serial it carries.
    s.add<EVT_LIST_REVERSE_CLIENTS>(this, &ServiceRequestForwarder::forwardListReverse);
    s.add<EVT_SET_DEVICE_PASSWORD>(this, &ServiceRequestForwarder::forwardRecord<EVT_SET_DEVICE_PASSWORD>);
    s.add<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(this,
                                          &ServiceRequestForwarder::forwardRecord<EVT_LOCAL_SAVE_DEVICE_PASSWORD>);
    s.add<EVT_REQUEST_CUSTOM_EVENT>(this, &ServiceRequestForwarder::forwardRecord<EVT_REQUEST_CUSTOM_EVENT>);
}

void ServiceRequestForwarder::unbindEvents() {
    // Clearing the subscriptions first means no handler can enqueue behind the end mark. Jobs
    // already queued sit ahead of the mark and are still sent.
    subscriptions_.clear();
    // A worker that never started, or was already joined, has nothing to stop. This makes the
    // destructor's call harmless after an explicit unbind.
    if (!worker_.joinable()) return;
    queue_.appendEndMark();
    worker_.join();
}

template <int Id>
void ServiceRequestForwarder::forwardRecord(wxThreadEvent& event) {
    // An event without a payload is dropped. Otherwise the id is passed to toXML, and "EVT," is
    // prefixed to the XML it returns for that id.
    if (auto payload = Bus::payloadOf<Id>(event)) enqueue({"EVT," + payload->toXML(Id), wxString(), false});
}

void ServiceRequestForwarder::forwardToggle(wxThreadEvent& event) {
    enqueue({toggleCommand(event.GetId()), wxString(), false});
}

void ServiceRequestForwarder::forwardListReverse(wxThreadEvent& event) {
    // The serial goes into the command and also into the job. For serial "7" the command is "LIST
    // REVERSE,7", and the ack carries "7" with the reply.
    if (auto payload = Bus::payloadOf<EVT_LIST_REVERSE_CLIENTS>(event))
        enqueue({"LIST REVERSE," + payload->string, payload->string, true});
}

// The queue holds heap-allocated jobs, so ownership passes to the queue and then to run().
void ServiceRequestForwarder::enqueue(Job job) { queue_.append(std::make_unique<Job>(std::move(job))); }

void ServiceRequestForwarder::run() {
    // take() blocks until a job arrives. It yields null at the end mark, which ends the loop and
    // lets unbindEvents' join return.
    while (std::unique_ptr<Job> job = queue_.take()) {
        wxString reply;
        // Blocks only this worker thread. A failed send drops the job with no retry, and any reply
        // other than a list-reverse reply is discarded.
        const bool replied = ServiceCommandApplication::send(job->command, &reply);
        if (replied && job->listReverse)
            Bus::post<EVT_LIST_REVERSE_CLIENTS_ACK>(ListReverseClientsAckPayload(job->reverseSerial, reply));
    }
}
