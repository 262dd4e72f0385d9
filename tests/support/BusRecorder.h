// BusRecorder: records every bus event of the chosen ids (a copy of each). A failed check on order() prints
// the events by name (EVT_...).
// It passes each event on (Skip), so handlers bound before it still run. Main (test) thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include <wx/event.h>

#include "foundation/EventBus.h"

class BusRecorder {
public:
    explicit BusRecorder(std::initializer_list<int> ids);
    ~BusRecorder();

    size_t count(int id) const;
    size_t total() const { return events_.size(); }
    // Ids in the order the events arrived.
    std::vector<EventId> order() const;
    template <int Id>
    std::vector<Bus::PayloadOf<Id>> payloads() const {
        std::vector<Bus::PayloadOf<Id>> result;
        for (const auto& event : events_)
            if (event->GetId() == Id) result.push_back(*Bus::payloadOf<Id>(*event));
        return result;
    }
    void clear() { events_.clear(); }

private:
    void onEvent(wxThreadEvent& event);

    std::vector<int> ids_;
    std::vector<std::unique_ptr<wxThreadEvent>> events_;
};

// Prints an event id as its name in test failures ("EVT_BIND_ACK"); an id outside the table as its number.
void PrintTo(EventId id, std::ostream* out);
