/*
 * Records every wxEVT_THREAD event with one of the given ids that reaches Bus::target() while the
 * recorder lives, so tests can count events by id or read their arrival order.
 */
#include "UseBusRecorder.h"

#include <algorithm>

#include "support/WxTestApp.h"

UseBusRecorder::UseBusRecorder(std::initializer_list<int> ids) : ids_(ids) {
    testsupport::ensureApp();
    for (int id : ids_) Bus::target()->Bind(wxEVT_THREAD, &UseBusRecorder::onEvent, this, id);
}

UseBusRecorder::~UseBusRecorder() {
    for (int id : ids_) Bus::target()->Unbind(wxEVT_THREAD, &UseBusRecorder::onEvent, this, id);
}

void UseBusRecorder::onEvent(wxThreadEvent& event) {
    // Skip lets the bus's other handlers still run. A clone is stored so the record outlives the
    // dispatch.
    event.Skip();
    events_.emplace_back(static_cast<wxThreadEvent*>(event.Clone()));
}

size_t UseBusRecorder::count(int id) const {
    return std::count_if(events_.begin(), events_.end(), [id](const auto& event) { return event->GetId() == id; });
}

std::vector<int> UseBusRecorder::order() const {
    std::vector<int> ids;
    for (const auto& event : events_) ids.push_back(event->GetId());
    return ids;
}
