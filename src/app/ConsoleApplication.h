// ConsoleApplication: the console shell (one-shot actions, "-t", the background service "-n").
// Carries the event bus; forwards its start-up to the LocalApplication part. Needs no display.
#pragma once

#include <wx/app.h>

#include "app/LocalApplication.h"
#include "foundation/LogRelay.h"

class ConsoleApplication : public wxAppConsole, public LocalApplication {
public:
    ConsoleApplication() : wxAppConsole(), LocalApplication(this) {}
    bool OnInit() override { return OnInitImpl(); }
    void OnInitCmdLine(wxCmdLineParser& parser) override { OnInitCmdLineImpl(parser); }
    bool OnCmdLineParsed(wxCmdLineParser& parser) override { return OnCmdLineParsedImpl(parser); }
    // Worker threads' log records go straight to the log target (LogRelay).
    void WakeUpIdle() override {
        wxAppConsole::WakeUpIdle();
        LogRelay::onWorkerWake();
    }
};
