// GUIApplication: the desktop shell. Carries the event bus, forwards its start-up to the LocalApplication
// part and supplies the window forms of the core's message boxes and questions.
#pragma once

#include <memory>

#include <wx/app.h>

#include "app/LocalApplication.h"
#include "core/UserInteraction.h"
#include "foundation/LogRelay.h"

class GUIApplication : public wxApp, public LocalApplication {
public:
    GUIApplication();
    ~GUIApplication() override;
    // The toolkit's start (the display opened); a failure ends the run with exit status 1.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override { OnInitCmdLineImpl(parser); }
    bool OnCmdLineParsed(wxCmdLineParser& parser) override { return OnCmdLineParsedImpl(parser); }
    // Worker threads' log records go straight to the log target (LogRelay).
    void WakeUpIdle() override {
        wxApp::WakeUpIdle();
        LogRelay::onWorkerWake();
    }

protected:
    std::unique_ptr<Controller> createDesktopController() override;

private:
    std::unique_ptr<UserInteraction> interaction_;
};
