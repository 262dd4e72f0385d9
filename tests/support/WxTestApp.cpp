/*
 * Gives tests one wx console application and event loop, made on first use by any entry point, and
 * dispatches queued events by polling instead of running the loop. pumpUntil processes pending
 * events every 2 ms until a predicate holds or the deadline passes; pumpPastQueued queues a marker
 * with CallAfter, pumps until it ran, then drains what remains.
 */
#include "support/WxTestApp.h"

#include <memory>
#include <thread>

#include <wx/evtloop.h>
#include <wx/init.h>

namespace testsupport {
namespace {
class TestApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

struct AppHolder {
    AppHolder() {
        // The function-local static in ensureApp makes this constructor run once per test program.
        if (wxAppConsole::GetInstance()) return;  // a test program made its own (window) application
        wxAppConsole::SetInstance(new TestApp);
        int argc = 0;
        wxEntryStart(argc, static_cast<wxChar**>(nullptr));
        wxAppConsole::GetInstance()->CallOnInit();
        loop = new wxConsoleEventLoop;  // the console loop: tests link wx base only
        wxEventLoopBase::SetActive(loop);
    }
    wxEventLoopBase* loop = nullptr;
};
}  // namespace

void ensureApp() { static AppHolder holder; }

void pumpPending() {
    ensureApp();
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Capped at 100 rounds so handlers that keep queueing new events cannot hold the test forever.
    for (int round = 0; round < 100 && app->HasPendingEvents(); ++round) app->ProcessPendingEvents();
}

bool pumpPastQueued() {
    ensureApp();
    auto markerRan = std::make_shared<bool>(false);
    wxAppConsole::GetInstance()->CallAfter([markerRan] { *markerRan = true; });
    if (!pumpUntil([&] { return *markerRan; })) return false;
    pumpPending();
    return true;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    ensureApp();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // After the deadline done() is asked once more, so a condition met during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testsupport
