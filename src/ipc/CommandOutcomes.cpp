/*
 * Keeps the list of later outcomes that commands wait for and completes them from bus events. The
 * main thread takes an outcome through takeDevice or takeListReverse, both of which go through
 * add, and the handlers match device records and reverse-client acks against the list under the
 * one mutex. The requesting thread calls wait and then release to drop its entry. cancelAll marks
 * the list cancelled, so present and later outcomes end their waits at once.
 */
#include "ipc/CommandOutcomes.h"

#include <algorithm>
#include <optional>

#include "foundation/DeviceEvent.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/StateBits.h"

void CommandOutcomes::bind() {
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &CommandOutcomes::handleDeviceEvent);
    subscriptions_.add<EVT_LIST_REVERSE_CLIENTS_ACK>(this, &CommandOutcomes::handleListReverseClientsAck);
}

void CommandOutcomes::unbind() { subscriptions_.clear(); }

std::shared_ptr<ListenFor> CommandOutcomes::takeDevice(uint32_t address, uint16_t connectionId,
                                                       ListenFor::USE_TYPE type) {
    return add(std::make_shared<ListenFor>(address, connectionId, type));
}

std::shared_ptr<ListenFor> CommandOutcomes::takeListReverse(const wxString& serverSerial) {
    return add(std::make_shared<ListenFor>(serverSerial));
}

std::shared_ptr<ListenFor> CommandOutcomes::add(std::shared_ptr<ListenFor> outcome) {
    std::lock_guard<std::mutex> lock(lock_);
    // An outcome taken after cancelAll is cancelled before its waiter sees it, so during shutdown
    // no requester waits out its full time.
    if (cancelled_) outcome->cancel();
    list_.push_back(outcome);
    return outcome;
}

void CommandOutcomes::release(const std::shared_ptr<ListenFor>& outcome) {
    std::lock_guard<std::mutex> lock(lock_);
    // Erase-remove: an outcome not in the list changes nothing, and every copy of one that is
    // goes.
    list_.erase(std::remove(list_.begin(), list_.end(), outcome), list_.end());
}

CommandOutcomes::Reply CommandOutcomes::wait(const std::shared_ptr<ListenFor>& outcome, const wxString& answer,
                                             std::chrono::milliseconds wait, const wxString& shuttingDown,
                                             bool* timedOut) {
    *timedOut = false;
    Reply reply;
    auto deadline = std::chrono::steady_clock::now() + wait;
    // The wait ends at an absolute steady-clock deadline; any result bytes are written straight
    // into reply.utf8.
    switch (outcome->waitUntil(deadline, &reply.utf8)) {
        case ListenFor::Outcome::Done:
            reply.inUtf8 = outcome->hasResult;
            // An outcome without hasResult answers with the command's own `answer` text instead of
            // bytes.
            if (!reply.inUtf8) reply.text = answer;
            return reply;
        case ListenFor::Outcome::Cancelled:
            reply.text = shuttingDown;
            return reply;
        case ListenFor::Outcome::TimedOut:
            break;
    }
    *timedOut = true;
    reply.text = outcome->failureText;
    return reply;
}

void CommandOutcomes::cancelAll() {
    std::lock_guard<std::mutex> lock(lock_);
    cancelled_ = true;
    for (auto& outcome : list_) outcome->cancel();
}

size_t CommandOutcomes::pending() {
    std::lock_guard<std::mutex> lock(lock_);
    return list_.size();
}

void CommandOutcomes::completeDevice(uint32_t address, uint16_t connectionId, bool inUse, bool inUseByThisClient) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& outcome : list_) {
        // Outcomes with hasResult set are left to completeListReverse and never completed by a
        // device record.
        if (outcome->hasResult || outcome->deviceAddress != address || outcome->connectionId != connectionId)
            continue;
        // A record in use completes only a USE outcome, and only when this client holds the
        // device; a record not in use completes only STOP_USING. E.g. a record in use but held by
        // another client completes neither, and the USE waiter runs on to its timeout.
        if (inUse ? (outcome->useType == ListenFor::USE && inUseByThisClient)
                  : outcome->useType == ListenFor::STOP_USING)
            outcome->complete();
    }
}

void CommandOutcomes::completeListReverse(const wxString& serverSerial, const wxString& list) {
    completeListReverse(serverSerial, std::make_shared<const std::string>(list.utf8_string()));
}

void CommandOutcomes::completeListReverse(const wxString& serverSerial,
                                          const std::shared_ptr<const std::string>& listUtf8) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& outcome : list_)
        if (outcome->hasResult && outcome->serverSerial == serverSerial) outcome->completeWithResult(listUtf8);
}

void CommandOutcomes::handleDeviceEvent(wxThreadEvent& event) {
    // Skip lets other handlers of the same event still receive it.
    event.Skip();
    std::optional<DeviceEvent> device = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event);
    if (!device) return;
    bool inUse = (device->state & DeviceStateBits::inUse) != 0;
    // The device counts as held by this client when the record's connection UUID equals its bound
    // connection UUID.
    completeDevice(device->address, device->connectionId, inUse, device->connectionUUID == device->boundConnectionUUID);
}

void CommandOutcomes::handleListReverseClientsAck(wxThreadEvent& event) {
    event.Skip();
    if (auto ack = Bus::payloadOf<EVT_LIST_REVERSE_CLIENTS_ACK>(event))
        completeListReverse(ack->serverSerial, ack->listUtf8());
}
