// LatencyGraphModel: what the latency graph shows: one LatencyEntry per connection that has sent a ping
// time and is still connected, in ascending connection id. A new entry takes its server's colour of the run
// (LatencyColours), one that no other entry of the graph shows. No window headers; main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "gui/LatencyEntry.h"

class ConnectionLatencyStatisticPayload;

class LatencyGraphModel {
public:
    using Entries = std::map<uint16_t, LatencyEntry>;

    // `colours` (not owned) outlives the model; the program's own by default.
    explicit LatencyGraphModel(LatencyColours& colours = LatencyColours::program()) : colours_(colours) {}

    // Adds the sample to its connection's entry, making the entry (name from this sample, the colour of the
    // server known as `serverKey`) when there is none.
    void addSample(const ConnectionLatencyStatisticPayload& sample, const wxString& serverKey);
    // Removes the connection's entry when its connection `state` bits no longer have the connected bit.
    // Returns true when an entry went.
    bool connectionChanged(uint16_t connectionId, int32_t state);

    const Entries& entries() const { return entries_; }

private:
    LatencyColours& colours_;
    Entries entries_;
};
