/*
 * A panel that feeds latency samples from the event bus and connection-state notices from the
 * client model into model_, then paints by replaying the drawing steps that LatencyGraphPlot
 * computes from the model's entries. The plot logic measures text through a callback bound to a
 * device context, so layout uses the same font as drawing. When a sample adds a legend row, the
 * panel raises its minimum size and enlarges its parent to fit.
 */
#include "gui/LatencyGraph.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "gui/LatencyGraphPlot.h"

namespace {
// Text sizes in the DC's current font.
LatencyGraphPlot::Measure measureIn(wxDC& dc) {
    // Captures dc by reference, so the callback must not be used after that DC is gone; both
    // callers use it within the DC's scope.
    return [&dc](const wxString& text) {
        const wxSize extent = dc.GetTextExtent(text);
        return LatencyGraphPlot::Extent{extent.GetWidth(), extent.GetHeight()};
    };
}
}  // namespace

LatencyGraph::LatencyGraph(int interval, const ClientModel& clientModel, wxDialog* parent)
    : wxPanel(parent, wxID_ANY), interval_(interval) {
    Bind(wxEVT_PAINT, &LatencyGraph::handlePaintEvent, this);
    modelListening_ = clientModel.listen([this](const ClientModel::Notice& notice) { handleModelNotice(notice); });
    subscriptions_.add<EVT_CONNECTION_LATENCY_STATISTIC>(this, &LatencyGraph::handleConnectionLatencyStatistic);
}

void LatencyGraph::handleConnectionLatencyStatistic(wxThreadEvent& event) {
    // Skip lets other handlers of the bus event receive it too.
    event.Skip();
    if (auto sample = Bus::payloadOf<EVT_CONNECTION_LATENCY_STATISTIC>(event)) {
        // The count before the sample shows whether addSample created a new entry, which needs a
        // larger legend.
        const size_t lines = model_.entries().size();
        model_.addSample(*sample, sample->connectionName);  // a server keeps its colour by its name
        if (model_.entries().size() != lines) growToLegend();
        Refresh(true);
    }
}

void LatencyGraph::handleModelNotice(const ClientModel::Notice& notice) {
    // Only server notices matter, and only a change that connectionChanged reports causes a
    // repaint.
    if (notice.kind == ClientModel::Notice::Server && model_.connectionChanged(notice.connectionId, notice.connectionState))
        Refresh(true);
}

void LatencyGraph::growToLegend() {
    // A client DC measures text outside a paint event.
    wxClientDC dc(this);
    const LatencyGraphPlot::Extent needed = LatencyGraphPlot::minimumSize(model_.entries(), measureIn(dc));
    SetMinSize(wxSize(needed.width, needed.height));
    wxWindow* window = GetParent();
    // Without a parent or its sizer, only the panel's own minimum size changes.
    if (!window || !window->GetSizer()) return;
    const wxSize fitting = window->GetSizer()->ComputeFittingWindowSize(window);
    const wxSize now = window->GetSize();
    // Grows only, each side to the larger of the current and the fitting size: now 400x300 with
    // fitting 450x280 becomes 450x300.
    if (fitting.x > now.x || fitting.y > now.y) window->SetSize(now.x > fitting.x ? now.x : fitting.x,
                                                                now.y > fitting.y ? now.y : fitting.y);
}

void LatencyGraph::handlePaintEvent(wxPaintEvent&) {
    wxPaintDC dc(this);
    render(dc);
}

void LatencyGraph::render(wxDC& dc) {
    using namespace LatencyGraphPlot;
    const wxSize size = dc.GetSize();
    const Measure measure = measureIn(dc);
    const wxColour window = GetBackgroundColour();
    const Rgb background{window.Red(), window.Green(), window.Blue()};
    // Sets the brush that the Clear step fills with.
    dc.SetBackground(wxBrush(window));
    for (const Step& step : LatencyGraphPlot::render(model_.entries(), size.GetWidth(), size.GetHeight(), interval_,
                                                     measure)) {
        // Only steps tied to an entry are adjusted for readability against the window background;
        // the other steps keep their colour.
        const Rgb rgb = step.entry ? LatencyColours::readableOn(step.colour, background) : step.colour;
        const wxColour colour(rgb.red, rgb.green, rgb.blue);
        switch (step.kind) {
            case Step::Clear: dc.Clear(); break;
            case Step::Line:
                dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
                dc.DrawLine(step.x1, step.y1, step.x2, step.y2);
                break;
            case Step::Rectangle:
                dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
                // wxDC::DrawRectangle reads its third and fourth arguments as width and height.
                dc.DrawRectangle(step.x1, step.y1, step.x2, step.y2);
                break;
            case Step::Text:
                dc.SetTextForeground(colour);
                dc.DrawText(step.text, step.x1, step.y1);
                break;
        }
    }
}
