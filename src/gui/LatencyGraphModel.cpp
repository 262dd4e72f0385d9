/*
 * Keeps the latency graph's entries keyed by connection id. addSample creates an entry on a
 * connection's first sample and then appends each later sample to it. connectionChanged drops the
 * entry once the connection's state lacks the connected bit.
 */
#include "gui/LatencyGraphModel.h"

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/StateBits.h"

void LatencyGraphModel::addSample(const ConnectionLatencyStatisticPayload& sample, const wxString& serverKey) {
    auto found = entries_.find(sample.connectionId);
    if (found == entries_.end()) {
        std::set<int> taken;
        // Collects the colour indices the other entries already show, so that colourOf can pick
        // one that none of them uses.
        for (const auto& [id, entry] : entries_) taken.insert(LatencyColours::indexOf(entry.colour));
        const Rgb colour = colours_.colourOf(serverKey, taken);
        found = entries_.emplace(sample.connectionId, LatencyEntry(sample.connectionName, colour)).first;
    }
    found->second.push(sample.latency);
}

bool LatencyGraphModel::connectionChanged(uint16_t connectionId, int32_t state) {
    if (state & ConnectionStateBits::connected) return false;
    return entries_.erase(connectionId) > 0;
}
