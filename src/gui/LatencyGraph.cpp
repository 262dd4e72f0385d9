#include "gui/LatencyGraph.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "gui/LatencyGraphPlot.h"

LatencyGraph::LatencyGraph(int interval, wxDialog* parent) : wxPanel(parent, wxID_ANY), interval_(interval) {
    Bind(wxEVT_PAINT, &LatencyGraph::handlePaintEvent, this);
    subscriptions_.add<EVT_CONNECTION_LATENCY_STATISTIC>(this, &LatencyGraph::handleConnectionLatencyStatistic);
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &LatencyGraph::handleConnectionEvent);
}

void LatencyGraph::handleConnectionLatencyStatistic(wxThreadEvent& event) {
    event.Skip();
    if (auto sample = Bus::payloadOf<EVT_CONNECTION_LATENCY_STATISTIC>(event)) {
        model_.addSample(*sample);
        Refresh(true);
    }
}

void LatencyGraph::handleConnectionEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto state = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event))
        if (model_.connectionChanged(*state)) Refresh(true);
}

void LatencyGraph::handlePaintEvent(wxPaintEvent&) {
    wxPaintDC dc(this);
    render(dc);
}

void LatencyGraph::render(wxDC& dc) {
    using namespace LatencyGraphPlot;
    const wxSize size = dc.GetSize();
    const Measure measure = [&dc](const wxString& text) {
        const wxSize extent = dc.GetTextExtent(text);
        return Extent{extent.GetWidth(), extent.GetHeight()};
    };
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    for (const Step& step : LatencyGraphPlot::render(model_.entries(), size.GetWidth(), size.GetHeight(), interval_,
                                                     measure)) {
        const wxColour colour = step.colourName.empty()
                                    ? wxColour(step.colour.red, step.colour.green, step.colour.blue)
                                    : colourDatabase_.Find(step.colourName);
        switch (step.kind) {
            case Step::Clear: dc.Clear(); break;
            case Step::Line:
                dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
                dc.DrawLine(step.x1, step.y1, step.x2, step.y2);
                break;
            case Step::Rectangle:
                dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
                dc.DrawRectangle(step.x1, step.y1, step.x2, step.y2);
                break;
            case Step::Text:
                dc.SetTextForeground(colour);
                dc.DrawText(step.text, step.x1, step.y1);
                break;
        }
    }
}
