// StatisticsViewer: the modeless "Statistics" window: the latency graph of every connected server and a
// "Log to file" check box that appends every ping time of every connection to the statistics file
// (StatisticsLog) while it is checked. Logging starts unchecked and ends with the window; the file stays.
// Escape closes it. Made by the main window (parent), which destroys it when it closes; its bus bindings
// end with it. Main thread only.
#pragma once

#include <wx/dialog.h>

#include "foundation/EventBus.h"
#include "gui/StatisticsLog.h"

class ClientModel;
class LatencyGraph;
class wxCheckBox;

class StatisticsViewer : public wxDialog {
public:
    static constexpr int logCheckBoxId = 1;

    // Builds and shows the window; `interval` is the seconds between two ping times of a connection.
    // `clientModel` (the main window's, not owned) tells the graph which connections closed.
    StatisticsViewer(wxWindow* parent, const ClientModel& clientModel, int interval);

    void startDataLogging();
    void stopDataLogging();

    bool logging() const { return logging_; }
    const wxString& logFilePath() const { return log_.path(); }
    wxCheckBox* logCheckBox() const { return logCheckBox_; }
    LatencyGraph* graph() const { return graph_; }

private:
    void handleLogCheckBoxClick(wxCommandEvent& event);
    void handleConnectionLatencyStatistic(wxThreadEvent& event);
    void handleStatisticsViewerClosing(wxCloseEvent& event);
    void handleKeyDown(wxKeyEvent& event);

    wxCheckBox* logCheckBox_ = nullptr;  // a child of the window
    LatencyGraph* graph_ = nullptr;      // a child of the window
    StatisticsLog log_;
    bool logging_ = false;
    Bus::Subscriptions writer_;  // the file writer's binding, present while logging; last: unbinds first
};
