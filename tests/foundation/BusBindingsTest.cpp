// The bus's table when bindings change around a delivery, on a headless application object. The handler
// "b" passes the event on after sending an event of another kind through the application object itself,
// as a window event that no window handles does when a handler writes to a window. An unbinding before
// or during the delivery must leave every other handler called exactly once, in order, with no toolkit
// assertion (each one is a failure here).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "foundation/EventBus.h"
#include "support/WxTestApp.h"

wxDEFINE_EVENT(QV_TEST_WINDOW_EVENT, wxThreadEvent);

namespace {
// A handler of EVT_SHOW_MESSAGE that notes its name, runs its step, and passes the event on or consumes it.
class Handler {
public:
    Handler(std::string name, std::vector<std::string>& calls, bool skips = true)
        : name_(std::move(name)), calls_(calls), skips_(skips) {}
    ~Handler() { unbind(); }

    void bind() {
        Bus::bind<EVT_SHOW_MESSAGE>(this, &Handler::on);
        bound_ = true;
    }
    void unbind() {
        if (bound_) Bus::unbind<EVT_SHOW_MESSAGE>(this, &Handler::on);
        bound_ = false;
    }
    std::function<void()> step;  // run in the handler, after the name is noted

private:
    void on(wxThreadEvent& event) {
        calls_.push_back(name_);
        if (step) step();
        if (skips_) event.Skip();
    }
    std::string name_;
    std::vector<std::string>& calls_;
    bool skips_;
    bool bound_ = false;
};

// Collects the toolkit's assertions while it lives, instead of the handler installed before.
class AssertionCollector {
public:
    AssertionCollector() {
        collected_ = &failures_;
        previous_ = wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                                          const wxString&) {
            const wxString where = file + ":" + wxString::Format("%d", line);
            collected_->push_back((cond + " in " + func + " at " + where).ToStdString());
        });
    }
    ~AssertionCollector() {
        wxSetAssertHandler(previous_);
        collected_ = nullptr;
    }
    const std::vector<std::string>& failures() const { return failures_; }

private:
    static std::vector<std::string>* collected_;
    std::vector<std::string> failures_;
    wxAssertHandler_t previous_ = nullptr;
};
std::vector<std::string>* AssertionCollector::collected_ = nullptr;

// Sends an event through the application object that nothing there handles, and returns.
void sendWindowEventThroughTheApplication() {
    wxThreadEvent windowEvent(QV_TEST_WINDOW_EVENT);
    wxAppConsole::GetInstance()->ProcessEvent(windowEvent);
}
}  // namespace

TEST(BusBindings, AnUnbindingAroundADeliveryLeavesEveryOtherHandlerCalledOnceInOrder) {
    testsupport::ensureApp();
    // Handlers bound oldest first: old, a, b, c, new; each named one in `unboundBefore` is unbound before the
    // message is posted, the one named `unboundByC` by c's handler (c runs first of those left).
    struct Case {
        const char* name;
        std::vector<std::string> unboundBefore;
        std::string unboundByC;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"unbound before the event, newer than the handler that passes it on", {"new"}, "", {"c", "b", "a", "old"}},
        {"unbound before the event, older than the handler that passes it on", {"new", "old"}, "", {"c", "b", "a"}},
        {"a handler that unbinds itself", {"new"}, "c", {"c", "b", "a", "old"}},
        {"a handler that unbinds an older one not yet called", {"new"}, "a", {"c", "b", "old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertionCollector assertions;
        std::vector<std::string> calls;
        std::map<std::string, std::unique_ptr<Handler>> handlers;
        for (const char* name : {"old", "a", "b", "c", "new"}) {
            handlers[name] = std::make_unique<Handler>(name, calls);
            handlers[name]->bind();
        }
        handlers["b"]->step = sendWindowEventThroughTheApplication;
        for (const std::string& name : c.unboundBefore) handlers[name]->unbind();
        if (!c.unboundByC.empty()) handlers["c"]->step = [&] { handlers[c.unboundByC]->unbind(); };
        Bus::postText<EVT_SHOW_MESSAGE>("m");
        testsupport::pumpUntil([&] { return calls.size() >= c.expected.size(); });
        ASSERT_TRUE(testsupport::pumpPastQueued());
        EXPECT_EQ(calls, c.expected);
        EXPECT_TRUE(assertions.failures().empty()) << assertions.failures().front();
    }
}

TEST(BusBindings, ABindingMadeDuringADeliveryTakesTheNextEvent) {
    testsupport::ensureApp();
    AssertionCollector assertions;
    std::vector<std::string> calls;
    Handler a("a", calls), later("later", calls);
    a.step = [&] {
        if (calls.size() == 1) later.bind();
    };
    a.bind();
    Bus::postText<EVT_SHOW_MESSAGE>("1");
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    Bus::postText<EVT_SHOW_MESSAGE>("2");
    ASSERT_TRUE(testsupport::pumpPastQueued());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "later", "a"}));
    EXPECT_EQ(BusBindings::instance().count(EVT_SHOW_MESSAGE), 2u);
    a.unbind();
    later.unbind();
    EXPECT_EQ(BusBindings::instance().count(EVT_SHOW_MESSAGE), 0u) << "nothing left behind";
    EXPECT_TRUE(assertions.failures().empty()) << assertions.failures().front();
}
