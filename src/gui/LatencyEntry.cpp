#include "gui/LatencyEntry.h"

#include <algorithm>

LatencyEntry::LatencyEntry(const wxString& connectionName, const wxString& colourName)
    : connectionName(connectionName), colourName(colourName) {}

LatencyEntry::LatencyEntry(const LatencyEntry& other) : wxObject() { copyIn(other); }

LatencyEntry& LatencyEntry::operator=(const LatencyEntry& other) {
    copyIn(other);
    return *this;
}

void LatencyEntry::copyIn(const LatencyEntry& other) {
    connectionName = other.connectionName;
    colourName = other.colourName;
    samples = other.samples;
}

void LatencyEntry::push(float latency) {
    std::rotate(samples.begin(), samples.begin() + 1, samples.end());
    samples.back() = latency;
}
