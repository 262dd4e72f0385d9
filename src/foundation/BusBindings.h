// BusBindings: the bus's own table of bound handlers. For each id the application object gets one toolkit
// binding, made when the id is first bound and never undone while that object lives; it calls this table,
// which holds the handlers themselves.
//
// Why not one toolkit binding per handler: the toolkit only marks an unbound entry of an object's table and
// compacts the table at the end of the next event that no handler consumes. When that event's handler
// passes it on (Skip) after something sent another event through the same object (every window event that
// no window handles ends at the application object), the inner pass compacts the table under the outer one:
// the outer pass then calls a handler twice or misses one, and raises an assertion (a dialog in a desktop
// build). Unbinding is everyday here (a driver bridge set aside, a window closed), so the bus keeps its
// handlers in a table whose holes are only closed when no event of the bus is being delivered.
//
// Delivery as the toolkit does it: newest binding first; a handler that calls Skip() passes the event on to
// the next older one; a binding made while an event is delivered does not see that event; an unbound
// handler is never called again, even for the event being delivered. An event no handler consumes goes on
// to whatever else the application object has bound to it.
//
// Threading: main thread only (add, remove and delivery alike). The table lives until the process ends
// (objects may unbind during the static destruction at exit).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <wx/event.h>

class BusBindings {
public:
    // One bound handler; same() tells whether another names the same handler of the same object.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual void call(wxThreadEvent& event) = 0;
        virtual bool same(const Binding& other) const = 0;
    };

    // The table of the running process.
    static BusBindings& instance();

    // Adds `binding` as the newest of `id`; binds the id on `target` (the application object) the first
    // time `target` carries it. A null `target` keeps the binding for when the id is next bound.
    void add(wxEvtHandler* target, int id, std::unique_ptr<Binding> binding);
    // Removes the newest binding of `id` that is same() as `like`; nothing when there is none.
    void remove(int id, const Binding& like);
    // The bindings of `id` now (tests).
    size_t count(int id) const;

private:
    struct IdBindings {
        std::vector<std::unique_ptr<Binding>> bindings;  // oldest first; null where one was removed mid-delivery
        wxEvtHandler* boundOn = nullptr;                 // the object that carries the id's toolkit binding
    };

    BusBindings() = default;
    static void deliver(wxThreadEvent& event);
    void deliverHere(wxThreadEvent& event);
    void closeHoles();

    std::map<int, IdBindings> ids_;
    std::vector<std::unique_ptr<Binding>> removedWhileDelivering_;  // freed once no delivery runs
    int deliveries_ = 0;  // deliveries under way (nested ones included)
    bool holes_ = false;
};
