// The event bus on a headless application object: delivery order, skipping, payload copies, refusal of
// a wrong record class, and the blocking hand-over from a worker thread through a ReplySlot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/log.h>

#include "foundation/EventBus.h"
#include "foundation/GetPasswordPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/StringPayload.h"
#include "support/WxTestApp.h"

namespace {
// One bound handler of EVT_SHOW_MESSAGE that notes its name and skips or consumes.
class Recorder : public wxEvtHandler {
public:
    // Binding happens at construction, and calls_ is a reference, so the vector passed in must
    // outlive the recorder.
    Recorder(std::string name, bool skips, std::vector<std::string>& calls)
        : name_(std::move(name)), skips_(skips), calls_(calls) {
        Bus::bind<EVT_SHOW_MESSAGE>(this, &Recorder::on);
    }
    // Unbinding in the destructor keeps an event posted after the recorder is gone from reaching a
    // deleted object.
    ~Recorder() override { Bus::unbind<EVT_SHOW_MESSAGE>(this, &Recorder::on); }

private:
    // A call is noted as "name:text". Skip lets the event go on to the handlers bound earlier, and
    // a handler that does not skip ends the delivery at itself.
    void on(wxThreadEvent& event) {
        calls_.push_back(name_ + ":" + event.GetString().ToStdString());
        if (skips_) event.Skip();
    }
    std::string name_;
    bool skips_;
    std::vector<std::string>& calls_;
};

// A receiver of EVT_REQUEST_USE_DEVICE that keeps what it read and then changes its own copy.
class AddressReader : public wxEvtHandler {
public:
    AddressReader() { Bus::bind<EVT_REQUEST_USE_DEVICE>(this, &AddressReader::on); }
    ~AddressReader() override { Bus::unbind<EVT_REQUEST_USE_DEVICE>(this, &AddressReader::on); }
    std::vector<uint32_t> seen;

private:
    void on(wxThreadEvent& event) {
        // The record comes back as a copy held in an optional. It is empty when the event carries
        // no payload of the class bound to this id.
        std::optional<QualifiedAddressPayload> record = Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(event);
        if (record) {
            seen.push_back(record->address);
            record->address = 999;  // changes only this receiver's copy
        }
        event.Skip();
    }
};

// Ignore answers the slot in neither way, so the worker's wait runs out its limit.
enum class Answer { Confirm, Cancel, Ignore };

// The main-thread side of the certificate-password hand-over.
class PasswordResponder : public wxEvtHandler {
public:
    explicit PasswordResponder(Answer answer) : answer_(answer) {
        Bus::bind<EVT_SYNCHRONOUS_GET_PASSWORD>(this, &PasswordResponder::on);
    }
    ~PasswordResponder() override { Bus::unbind<EVT_SYNCHRONOUS_GET_PASSWORD>(this, &PasswordResponder::on); }
    std::shared_ptr<ReplySlot<wxString>> kept;
    wxString prompt;

private:
    void on(wxThreadEvent& event) {
        std::optional<GetPasswordPayload> request = Bus::payloadOf<EVT_SYNCHRONOUS_GET_PASSWORD>(event);
        // If this fails, the ASSERT returns from on() early, and nothing is kept.
        ASSERT_TRUE(request && request->reply);
        prompt = request->prompt;
        kept = request->reply;
        if (answer_ == Answer::Confirm) kept->answer("secret");
        if (answer_ == Answer::Cancel) kept->cancel();
    }
    Answer answer_;
};
}  // namespace

// Handlers run from the last bound back to the first. In "first bound consumes last", a consumes
// the event, but it is already the last one called, so all three calls appear.
TEST(EventBus, DeliversLastBoundFirstUntilAHandlerConsumes) {
    testsupport::ensureApp();
    struct Case {
        const char* name;
        std::vector<bool> skips;  // of the handlers bound as a, b, c
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all skip", {true, true, true}, {"c:m", "b:m", "a:m"}},
        {"middle consumes", {true, false, true}, {"c:m", "b:m"}},
        {"last bound consumes", {true, true, false}, {"c:m"}},
        {"first bound consumes last", {false, true, true}, {"c:m", "b:m", "a:m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        {
            // The inner scope destroys the three recorders at the end of each case, which unbinds
            // them before the next case binds its own.
            Recorder a("a", c.skips[0], calls), b("b", c.skips[1], calls), r("c", c.skips[2], calls);
            Bus::postText<EVT_SHOW_MESSAGE>("m");
            testsupport::pumpUntil([&] { return calls.size() >= c.expected.size(); });
            // Pumping the rest of the queue after reaching the expected count lets any unwanted
            // extra call show up in the comparison.
            testsupport::pumpPending();
        }
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(EventBus, EventsOfOneIdArriveInPostingOrder) {
    testsupport::ensureApp();
    std::vector<std::string> calls;
    Recorder only("r", false, calls);
    for (const char* text : {"1", "2", "3"}) Bus::postText<EVT_SHOW_MESSAGE>(text);
    testsupport::pumpUntil([&] { return calls.size() == 3; });
    EXPECT_EQ(calls, (std::vector<std::string>{"r:1", "r:2", "r:3"}));
}

TEST(EventBus, PayloadsAreCopies) {
    testsupport::ensureApp();
    // newer was bound later, so it runs first and sets its copy's address to 999. older still
    // reads 5, which shows each receiver gets its own copy.
    AddressReader older, newer;  // `newer` runs first and changes its copy
    QualifiedAddressPayload record(5, 1);
    Bus::post<EVT_REQUEST_USE_DEVICE>(record);
    record.address = 6;  // the sender's record is its own after posting
    testsupport::pumpUntil([&] { return older.seen.size() == 1; });
    EXPECT_EQ(newer.seen, std::vector<uint32_t>{5});
    EXPECT_EQ(older.seen, std::vector<uint32_t>{5});
    EXPECT_EQ(record.address, 6u);
}

TEST(EventBus, PayloadOfRefusesAnotherClass) {
    // wxLogNull silences wx log output while quiet is alive, so the refused reads print nothing.
    wxLogNull quiet;
    // There are four events: a payload of the wrong class, no payload, a payload under another id,
    // and the right one. Only the last yields a record.
    wxThreadEvent wrongClass(wxEVT_THREAD, EVT_REQUEST_USE_DEVICE);
    wrongClass.SetPayload(StringPayload("5"));
    EXPECT_FALSE(Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(wrongClass));

    wxThreadEvent empty(wxEVT_THREAD, EVT_REQUEST_USE_DEVICE);
    EXPECT_FALSE(Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(empty));

    wxThreadEvent otherId(wxEVT_THREAD, EVT_PERFORM_USE_DEVICE);
    otherId.SetPayload(QualifiedAddressPayload(5, 1));
    EXPECT_FALSE(Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(otherId));

    wxThreadEvent right(wxEVT_THREAD, EVT_REQUEST_USE_DEVICE);
    right.SetPayload(QualifiedAddressPayload(5, 1));
    const std::optional<QualifiedAddressPayload> record = Bus::payloadOf<EVT_REQUEST_USE_DEVICE>(right);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->address, 5u);
}

// A worker thread waits for the main thread's answer; the slot outlives a waiter that gave up.
TEST(EventBus, PasswordHandOverFromAWorkerThread) {
    testsupport::ensureApp();
    struct Case {
        const char* name;
        Answer answer;
        std::chrono::milliseconds limit;
        std::optional<wxString> expected;
    };
    const Case cases[] = {
        {"answered", Answer::Confirm, std::chrono::seconds(10), wxString("secret")},
        {"cancelled", Answer::Cancel, std::chrono::seconds(10), std::nullopt},
        {"timed out", Answer::Ignore, std::chrono::milliseconds(50), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordResponder responder(c.answer);
        std::atomic<bool> finished{false};
        std::optional<wxString> result;
        std::thread worker([&] {
            // The worker and the responder share the slot. After the worker's lambda ends,
            // responder.kept is the only holder left, which keeps the late answer below on a live
            // object.
            auto slot = std::make_shared<ReplySlot<wxString>>();
            Bus::post<EVT_SYNCHRONOUS_GET_PASSWORD>(GetPasswordPayload("Certificate password", slot));
            result = slot->waitFor(c.limit);
            finished = true;
        });
        // The responder runs on this thread, so the worker's blocking wait can only end while this
        // thread pumps events.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return finished.load(); }, std::chrono::seconds(10)));
        worker.join();
        // In the timed-out case the worker can finish before the event is handled, so pump until
        // the responder has kept the slot.
        testsupport::pumpUntil([&] { return responder.kept != nullptr; });
        EXPECT_EQ(result, c.expected);
        ASSERT_TRUE(responder.kept);
        EXPECT_EQ(responder.prompt, "Certificate password");
        // Whether the slot was answered, cancelled or timed out, a later answer is refused.
        EXPECT_FALSE(responder.kept->answer("late"));  // the slot is closed and still alive
    }
}

namespace {
// Binds two ids through one Subscriptions and counts what reaches it.
class Subscriber : public wxEvtHandler {
public:
    // Each add binds the handler and records the binding, so size() counts one per add.
    Subscriber() {
        subscriptions.add<EVT_SHOW_MESSAGE>(this, &Subscriber::onMessage);
        subscriptions.add<EVT_REQUEST_USE_DEVICE>(this, &Subscriber::onUse);
    }
    int messages = 0, uses = 0;
    // Members are destroyed before the wxEvtHandler base, so the bindings go away while the
    // handler object is still whole.
    Bus::Subscriptions subscriptions;

private:
    void onMessage(wxThreadEvent& event) {
        ++messages;
        event.Skip();
    }
    void onUse(wxThreadEvent& event) {
        ++uses;
        event.Skip();
    }
};
}  // namespace

TEST(EventBus, SubscriptionsUnbindEveryBindingOnClearAndOnDestruction) {
    testsupport::ensureApp();
    std::vector<std::string> calls;
    // The subscriber's handlers skip, so the marker also sees every message. The calls vector
    // therefore counts the messages that passed the subscriber's place.
    Recorder marker("marker", true, calls);  // bound before: sees each message after the subscriber
    auto subscriber = std::make_unique<Subscriber>();
    Bus::postText<EVT_SHOW_MESSAGE>("1");
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return subscriber->uses == 1; }));
    EXPECT_EQ(subscriber->messages, 1);
    EXPECT_EQ(subscriber->subscriptions.size(), 2u);

    subscriber->subscriptions.clear();
    subscriber->subscriptions.clear();  // a second clear does nothing
    Bus::postText<EVT_SHOW_MESSAGE>("2");
    // The marker runs after where the subscriber's handler would run. Once it has seen "2", a
    // still-bound subscriber would have counted it, yet messages stays at 1.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return calls.size() == 2; })) << "the marker saw the second message";
    EXPECT_EQ(subscriber->messages, 1);

    subscriber = std::make_unique<Subscriber>();
    // A fresh subscriber binds both ids and is destroyed at once.
    subscriber.reset();  // the destructor unbinds: the handler of a deleted object is never called
    Bus::postText<EVT_SHOW_MESSAGE>("3");
    Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(7, 1));
    // The marker seeing "3" shows the message was fully delivered after the subscriber was
    // deleted.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return calls.size() == 3; }));
}
