/*
 * Keeps each id's handlers in its own vector and binds one static trampoline per id on the
 * application object, so delivery walks this table. Removing a handler during a delivery only
 * nulls its slot and parks the binding. When the outermost delivery ends, every vector is
 * compacted, so positions stay stable for nested deliveries.
 */
#include "BusBindings.h"

#include <algorithm>

BusBindings& BusBindings::instance() {
    static BusBindings* table = new BusBindings;  // never deleted: see the header
    return *table;
}

void BusBindings::add(wxEvtHandler* target, int id, std::unique_ptr<Binding> binding) {
    IdBindings& entry = ids_[id];
    entry.bindings.push_back(std::move(binding));
    // The id is bound again only on a different target; a null target leaves the entry unbound.
    if (target && entry.boundOn != target) {
        target->Bind(wxEVT_THREAD, &BusBindings::deliver, id);
        entry.boundOn = target;
    }
}

void BusBindings::remove(int id, const Binding& like) {
    auto found = ids_.find(id);
    if (found == ids_.end()) return;
    std::vector<std::unique_ptr<Binding>>& bindings = found->second.bindings;
    // Scanning from the back removes the newest matching binding.
    for (size_t n = bindings.size(); n > 0; --n) {
        std::unique_ptr<Binding>& binding = bindings[n - 1];
        if (!binding || !binding->same(like)) continue;
        if (deliveries_ == 0) {
            bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(n - 1));
        } else {
            // A delivery walks this list by position: leave a hole, closed once no delivery runs.
            removedWhileDelivering_.push_back(std::move(binding));
            holes_ = true;
        }
        return;
    }
}

size_t BusBindings::count(int id) const {
    auto found = ids_.find(id);
    if (found == ids_.end()) return 0;
    const auto& bindings = found->second.bindings;
    const auto live = [](const std::unique_ptr<Binding>& binding) { return binding != nullptr; };
    return static_cast<size_t>(std::count_if(bindings.begin(), bindings.end(), live));
}

void BusBindings::deliver(wxThreadEvent& event) { instance().deliverHere(event); }

void BusBindings::deliverHere(wxThreadEvent& event) {
    auto found = ids_.find(event.GetId());
    bool consumed = false;
    if (found != ids_.end()) {
        // Map nodes stay put; the vector may grow (never shrink) under a handler, so it is read by position.
        std::vector<std::unique_ptr<Binding>>& bindings = found->second.bindings;
        ++deliveries_;
        // The decrement runs on every exit, a thrown exception included; only the outermost
        // delivery closes holes.
        struct Leave {
            BusBindings& table;
            ~Leave() {
                if (--table.deliveries_ == 0) table.closeHoles();
            }
        } leave{*this};
        // n starts at the size on entry, so bindings appended by a handler are not reached; the
        // newest is called first.
        for (size_t n = bindings.size(); n > 0 && !consumed; --n) {
            Binding* binding = bindings[n - 1].get();
            if (!binding) continue;
            // Clearing the skip flag first makes a handler that never calls Skip() count as having
            // consumed the event.
            event.Skip(false);
            binding->call(event);
            consumed = !event.GetSkipped();
        }
    }
    // An event no handler consumed is skipped on to the application object's other handlers.
    event.Skip(!consumed);
}

void BusBindings::closeHoles() {
    removedWhileDelivering_.clear();
    if (!holes_) return;
    holes_ = false;
    for (auto& [id, entry] : ids_) {
        auto& bindings = entry.bindings;
        // Compacts every id, not only the one delivered, because removals nested inside this
        // delivery may have hit other ids.
        bindings.erase(std::remove(bindings.begin(), bindings.end(), nullptr), bindings.end());
    }
}
