/*
 * Copying goes through copyIn, which copies the whole sample window as well; push shifts the fixed
 * window by one.
 */
#include "gui/LatencyEntry.h"

#include <algorithm>

LatencyEntry::LatencyEntry(const wxString& connectionName, const Rgb& colour)
    : connectionName(connectionName), colour(colour) {}

LatencyEntry::LatencyEntry(const LatencyEntry& other) : wxObject() { copyIn(other); }

LatencyEntry& LatencyEntry::operator=(const LatencyEntry& other) {
    copyIn(other);
    return *this;
}

void LatencyEntry::copyIn(const LatencyEntry& other) {
    connectionName = other.connectionName;
    colour = other.colour;
    samples = other.samples;
}

void LatencyEntry::push(float latency) {
    // The oldest sample rotates to the back, where it is overwritten, so the array keeps its 30
    // samples, oldest first.
    std::rotate(samples.begin(), samples.begin() + 1, samples.end());
    samples.back() = latency;
}
