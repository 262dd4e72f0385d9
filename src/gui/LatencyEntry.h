// LatencyEntry: the last 30 ping times of one connection, as the latency graph keeps them, with the name
// shown in the legend and the colour of its line and legend row. A value record; main thread only.
#pragma once

#include <array>

#include <wx/object.h>
#include <wx/string.h>

#include "gui/LatencyColours.h"

class LatencyEntry : public wxObject {
public:
    static constexpr int sampleCount = 30;

    // All samples 0 (no sample).
    LatencyEntry(const wxString& connectionName, const Rgb& colour);
    LatencyEntry(const LatencyEntry& other);
    LatencyEntry& operator=(const LatencyEntry& other);
    ~LatencyEntry() override = default;

    // Assigns the name, the colour and every sample of `other` (safe on itself).
    void copyIn(const LatencyEntry& other);
    // Drops the oldest sample and stores `latency` as the newest (index 29).
    void push(float latency);

    wxString connectionName;  // taken from the connection's first sample; not changed afterwards
    Rgb colour;               // of its line and legend row (LatencyColours)
    std::array<float, sampleCount> samples{};  // milliseconds, oldest first; 0 means no sample
};
