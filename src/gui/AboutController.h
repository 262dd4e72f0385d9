// AboutController: the modal about box: the program's name and version (the same constants that the
// "VERSION" command answers), a one-line description, the maker's notice and web address, Close and
// Statistics. The whole dialog runs inside the constructor; after it has ended through Statistics,
// EVT_SHOW_STATISTICS (42) is posted so that the main window opens the statistics window. The web link
// acts as a label: clicking it opens nothing. In the service front end the Statistics button is hidden.
// Needs the layout resources loaded (the main window's controller holds them). The caller keeps the
// controller on its stack; `parent` and `app` are not owned. Main thread only.
#pragma once

#include <wx/dialog.h>

class Application;
class wxFrame;
class wxHyperlinkEvent;

class AboutController : public wxObject {
public:
    static constexpr const char* description = "Use USB devices over a network";
    static constexpr const char* notice = "Copyright (C) Quorvane. All rights reserved.";
    static constexpr const char* website = "https://www.quorvane.example";

    AboutController(wxFrame* parent, Application* app);

private:
    void handleStatisticsClicked(wxCommandEvent& event);
    void handleWebsiteClicked(wxHyperlinkEvent& event);

    wxDialog dialog;
    bool statisticsRequested = false;
};
