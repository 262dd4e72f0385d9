/*
 * Builds the modeless statistics dialog: a latency graph above a check box that decides whether
 * ping samples are written to the statistics file. Checking the box adds a bus binding whose
 * handler appends each latency sample through log_, and unchecking or closing the window clears
 * that binding. logging_ mirrors whether the binding is present, so start and stop can be called
 * in any order.
 */
#include "gui/StatisticsViewer.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/Translations.h"
#include "gui/LatencyGraph.h"

StatisticsViewer::StatisticsViewer(wxWindow* parent, const ClientModel& clientModel, int interval)
    : wxDialog(parent, wxID_ANY, Translations::getString("STATISTICS_BUTTON_LABEL"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      log_(StatisticsLog::defaultPath()) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    graph_ = new LatencyGraph(interval, clientModel, this);
    column->Add(graph_, 1, wxEXPAND, 0);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    logCheckBox_ = new wxCheckBox(this, logCheckBoxId, Translations::getString("LOG_TO_FILE_LABEL"));
    row->Add(logCheckBox_, 0, wxALL, 10);
    column->Add(row, 0, 0, 0);
    SetSizer(column);
    SetSize(600, 300);
    Layout();
    Bind(wxEVT_CHECKBOX, &StatisticsViewer::handleLogCheckBoxClick, this, logCheckBoxId);
    Bind(wxEVT_CLOSE_WINDOW, &StatisticsViewer::handleStatisticsViewerClosing, this);
    Bind(wxEVT_CHAR_HOOK, &StatisticsViewer::handleKeyDown, this);
    Show();
    logCheckBox_->SetFocus();  // the one control that takes keys
}

void StatisticsViewer::startDataLogging() {
    // Returns early so that a second start does not add a second binding alongside the first.
    if (logging_) return;
    writer_.add<EVT_CONNECTION_LATENCY_STATISTIC>(this, &StatisticsViewer::handleConnectionLatencyStatistic);
    logging_ = true;
}

void StatisticsViewer::stopDataLogging() {
    // Also reached from the close handler whether or not logging was on, so it must not assume a
    // binding exists.
    writer_.clear();
    logging_ = false;
}

void StatisticsViewer::handleLogCheckBoxClick(wxCommandEvent&) {
    if (logCheckBox_->IsChecked()) {
        // The label names the file being written, taken from log_, so the user sees where samples
        // go.
        logCheckBox_->SetLabel(wxString::Format(Translations::getString("LOGGING_DATA_TO"), log_.path()));
        startDataLogging();
    } else {
        stopDataLogging();
        logCheckBox_->SetLabel(Translations::getString("LOG_TO_FILE_LABEL"));
    }
    // The label's length changes with each toggle, so the row is laid out again to fit it.
    Layout();
}

void StatisticsViewer::handleConnectionLatencyStatistic(wxThreadEvent& event) {
    // Skipped first so that other handlers of the same event still receive it.
    event.Skip();
    // An event without a payload writes nothing; a file that cannot be opened drops only this
    // sample.
    if (auto sample = Bus::payloadOf<EVT_CONNECTION_LATENCY_STATISTIC>(event)) log_.append(*sample);
}

void StatisticsViewer::handleKeyDown(wxKeyEvent& event) {
    // The window has no Cancel button for the toolkit to press: Escape closes it like the close box.
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
        Close();
    else
        event.Skip();
}

void StatisticsViewer::handleStatisticsViewerClosing(wxCloseEvent& event) {
    stopDataLogging();
    // Unbound before the event is passed on, so the default close handling runs after logging has
    // stopped and this handler runs only once.
    Unbind(wxEVT_CLOSE_WINDOW, &StatisticsViewer::handleStatisticsViewerClosing, this);
    event.Skip();
}
