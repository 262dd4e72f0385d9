/*
 * Binds a handler on the event bus target for each chosen id when built and unbinds it when
 * destroyed, keeping a clone of every wxThreadEvent received so that tests can count, order and
 * unpack the events.
 */
#include "support/BusRecorder.h"

#include <algorithm>

#include "support/WxTestApp.h"

BusRecorder::BusRecorder(std::initializer_list<int> ids) : ids_(ids) {
    testsupport::ensureApp();
    for (int id : ids_) Bus::target()->Bind(wxEVT_THREAD, &BusRecorder::onEvent, this, id);
}

BusRecorder::~BusRecorder() {
    for (int id : ids_) Bus::target()->Unbind(wxEVT_THREAD, &BusRecorder::onEvent, this, id);
}

void BusRecorder::onEvent(wxThreadEvent& event) {
    // Skip passes the event on to other handlers; a clone is stored because only a reference to
    // the event arrives here.
    event.Skip();
    events_.emplace_back(static_cast<wxThreadEvent*>(event.Clone()));
}

size_t BusRecorder::count(int id) const {
    return std::count_if(events_.begin(), events_.end(), [id](const auto& event) { return event->GetId() == id; });
}

std::vector<EventId> BusRecorder::order() const {
    std::vector<EventId> ids;
    for (const auto& event : events_) ids.push_back(static_cast<EventId>(event->GetId()));
    return ids;
}

void PrintTo(EventId id, std::ostream* out) {
    const char* name = eventName(id);
    if (name)
        *out << name;
    else
        *out << "event " << static_cast<int>(id);
}
