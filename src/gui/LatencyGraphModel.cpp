#include "gui/LatencyGraphModel.h"

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/StateBits.h"

namespace {
uint8_t colourIndex = 0;  // shared by every graph of the program
}

const char* const LatencyGraphModel::colourNames[colourCount] = {
    "AQUAMARINE", "BLACK", "BLUE", "BLUE VIOLET", "BROWN",
    "CADET BLUE", "CORAL", "CORNFLOWER BLUE", "CYAN", "DARK GREY",
    "DARK GREEN", "DARK OLIVE GREEN", "DARK ORCHID", "DARK SLATE BLUE", "DARK SLATE GREY",
    "DARK TURQUOISE", "DIM GREY", "FIREBRICK", "FOREST GREEN", "TAN"};

unsigned LatencyGraphModel::nextColourIndex() { return colourIndex; }

void LatencyGraphModel::addSample(const ConnectionLatencyStatisticPayload& sample) {
    auto found = entries_.find(sample.connectionId);
    if (found == entries_.end()) {
        found = entries_.emplace(sample.connectionId, LatencyEntry(sample.connectionName, colourNames[colourIndex]))
                    .first;
        colourIndex = static_cast<uint8_t>((colourIndex + 1) % colourCount);
    }
    found->second.push(sample.latency);
}

bool LatencyGraphModel::connectionChanged(uint16_t connectionId, int32_t state) {
    if (state & ConnectionStateBits::connected) return false;
    return entries_.erase(connectionId) > 0;
}
