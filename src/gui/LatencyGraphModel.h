// LatencyGraphModel: what the latency graph shows: one LatencyEntry per connection that has sent a ping
// time and is still connected, in ascending connection id. A new entry takes the next name of a list of
// 20 colours; the position in that list is one counter for the whole program (never reset), so a graph
// made later goes on where the previous one stopped. No window headers; main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "gui/LatencyEntry.h"

class ConnectionLatencyStatisticPayload;

class LatencyGraphModel {
public:
    using Entries = std::map<uint16_t, LatencyEntry>;

    // The colour names, in the order new entries take them.
    static constexpr int colourCount = 20;
    static const char* const colourNames[colourCount];
    // The program-wide position of the next new entry's colour (0 at program start).
    static unsigned nextColourIndex();

    // Adds the sample to its connection's entry, making the entry (name from this sample, next colour)
    // when there is none.
    void addSample(const ConnectionLatencyStatisticPayload& sample);
    // Removes the connection's entry when its connection `state` bits no longer have the connected bit.
    // Returns true when an entry went.
    bool connectionChanged(uint16_t connectionId, int32_t state);

    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};
