// LatencyGraph: a panel that draws, for every connected server, a line of its last 30 ping times
// (EVT_CONNECTION_LATENCY_STATISTIC, passed on to the other receivers such as the statistics file writer);
// a connection that the main window's ClientModel reports no longer connected loses its line. The picture
// itself comes from LatencyGraphPlot; each line is drawn in its server's colour of the run (LatencyColours),
// made readable on the panel's background. A new line grows the panel and its window, when needed, so that every
// legend row stays inside the plot.
// A child window of its dialog, which owns it; its bus binding and its model listening end with it.
// `clientModel` is not owned (ending the listening is safe after it is gone). Main thread only.
#pragma once

#include <wx/colour.h>
#include <wx/panel.h>

#include "core/ClientModel.h"
#include "foundation/EventBus.h"
#include "gui/LatencyGraphModel.h"

class wxDC;
class wxDialog;

class LatencyGraph : public wxPanel {
public:
    // `interval`: seconds between two samples of one connection, used only in the time labels.
    LatencyGraph(int interval, const ClientModel& clientModel, wxDialog* parent);

    // Draws the whole graph onto `dc`, over the DC's whole size, in the DC's current font.
    void render(wxDC& dc);

    // A picture only: the keyboard focus passes it by.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    const LatencyGraphModel& model() const { return model_; }
    int interval() const { return interval_; }

private:
    void handleConnectionLatencyStatistic(wxThreadEvent& event);
    void handleModelNotice(const ClientModel::Notice& notice);
    void handlePaintEvent(wxPaintEvent& event);
    // Makes the panel at least as large as its legend needs and grows the window around it to match.
    void growToLegend();

    int interval_;
    LatencyGraphModel model_;
    ClientModel::Listening modelListening_;
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};
