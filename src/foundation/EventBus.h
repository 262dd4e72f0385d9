// Typed posting and binding on the application object's event bus.
//
// Every message is a wxThreadEvent of type wxEVT_THREAD whose id names it (EventIds.h). These helpers
// check at compile time that the carrier matches the id's entry in the event table, and payloadOf()
// refuses an event whose wxAny holds another class (possible only for events built from outside input).
//
// Threading: post* may be called from any thread; bind/unbind and the handlers run on the main thread.
// The handlers sit in the bus's own table (BusBindings), which the application object calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/log.h>

#include "BusBindings.h"
#include "EventIds.h"

namespace Bus {

template <int Id> using PayloadOf = typename EventTraits<Id>::Payload;

template <int Id>
constexpr bool carriesRecord() {
    using P = PayloadOf<Id>;
    return !std::is_same<P, NoPayload>::value && !std::is_same<P, TextPayload>::value &&
           !std::is_same<P, NumberPayload>::value;
}

// The object that carries the bus: the application object. Returns nullptr before it exists.
inline wxEvtHandler* target() { return wxAppConsole::GetInstance(); }

// Queues an event on the bus; the bus takes ownership. Drops (and logs) it when no application exists.
void queue(wxThreadEvent* event);
// Delivers `event` at once, as the application delivers a queued event: to every handler of its id in their
// order. Main thread; the caller keeps the event. Nothing when no application exists.
void deliverNow(wxThreadEvent& event);

// Posts a record; the record is copied into the event, the caller keeps its own.
template <int Id>
void post(const PayloadOf<Id>& payload) {
    static_assert(carriesRecord<Id>(), "this id carries no record");
    auto* event = new wxThreadEvent(wxEVT_THREAD, Id);
    event->SetPayload(payload);
    queue(event);
}

// `number` goes into the event's integer (an answer's connection id, for example).
template <int Id>
void postText(const wxString& text, int number = 0) {
    static_assert(std::is_same<PayloadOf<Id>, TextPayload>::value, "this id does not carry text");
    auto* event = new wxThreadEvent(wxEVT_THREAD, Id);
    event->SetString(text);
    event->SetInt(number);
    queue(event);
}

template <int Id>
void postNumber(int number) {
    static_assert(std::is_same<PayloadOf<Id>, NumberPayload>::value, "this id does not carry a number");
    auto* event = new wxThreadEvent(wxEVT_THREAD, Id);
    event->SetInt(number);
    queue(event);
}

template <int Id>
void postSignal() {
    static_assert(std::is_same<PayloadOf<Id>, NoPayload>::value, "this id carries data");
    queue(new wxThreadEvent(wxEVT_THREAD, Id));
}

namespace detail {
// A member handler of one object, as the bus's table keeps it.
template <class Obj>
class MemberBinding : public BusBindings::Binding {
public:
    MemberBinding(Obj* obj, void (Obj::*handler)(wxThreadEvent&)) : obj_(obj), handler_(handler) {}
    void call(wxThreadEvent& event) override { (obj_->*handler_)(event); }
    bool same(const BusBindings::Binding& other) const override {
        const auto* member = dynamic_cast<const MemberBinding*>(&other);
        return member && member->obj_ == obj_ && member->handler_ == handler_;
    }

private:
    Obj* obj_;
    void (Obj::*handler_)(wxThreadEvent&);
};
}  // namespace detail

// Binds one id to a member handler (main thread). Handlers bound later run first; a handler that calls
// Skip() passes the event on to the next older binding. Binding and unbinding are safe at any time, in a
// handler of the very event too (BusBindings tells how).
template <int Id, class Obj>
void bind(Obj* obj, void (Obj::*handler)(wxThreadEvent&)) {
    static_assert(sizeof(EventTraits<Id>) > 0, "unknown id");
    BusBindings::instance().add(target(), Id, std::make_unique<detail::MemberBinding<Obj>>(obj, handler));
}

// Unbinds the newest binding of the same handler of `obj`; its handler is not called again.
template <int Id, class Obj>
void unbind(Obj* obj, void (Obj::*handler)(wxThreadEvent&)) {
    BusBindings::instance().remove(Id, detail::MemberBinding<Obj>(obj, handler));
}

// Subscriptions: the bindings that one object made, undone together by clear() or by the destructor, so
// that no object can leave a handler behind. An object keeps one as its last member, so that it unbinds
// before anything else of the object is destroyed. Main thread, like bind().
class Subscriptions {
public:
    Subscriptions() = default;
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;
    ~Subscriptions() { clear(); }

    // Binds like bind() and remembers the binding.
    template <int Id, class Obj>
    void add(Obj* obj, void (Obj::*handler)(wxThreadEvent&)) {
        bind<Id>(obj, handler);
        unbinders_.push_back([obj, handler] { unbind<Id>(obj, handler); });
    }
    // Unbinds every remembered binding, newest first. Safe to call more than once.
    void clear() {
        while (!unbinders_.empty()) {
            std::function<void()> unbindOne = std::move(unbinders_.back());
            unbinders_.pop_back();
            unbindOne();
        }
    }
    bool empty() const { return unbinders_.empty(); }
    size_t size() const { return unbinders_.size(); }

private:
    std::vector<std::function<void()>> unbinders_;
};

// The raw wxAny of an event (wxThreadEvent keeps it protected; this reads it without copying).
const wxAny& rawPayload(const wxThreadEvent& event);

// The event's record when it holds exactly the class that the table names for Id; std::nullopt (and an
// error log) otherwise, so a handler never reads a record of another class as its own.
template <int Id>
std::optional<PayloadOf<Id>> payloadOf(const wxThreadEvent& event) {
    static_assert(carriesRecord<Id>(), "this id carries no record");
    const wxAny& any = rawPayload(event);
    if (event.GetId() != Id || any.IsNull() || !any.CheckType<PayloadOf<Id>>()) {
        wxLogError("Event %d dropped: it does not carry a %s", event.GetId(), EventTraits<Id>::payloadName);
        return std::nullopt;
    }
    return any.As<PayloadOf<Id>>();
}

}  // namespace Bus
