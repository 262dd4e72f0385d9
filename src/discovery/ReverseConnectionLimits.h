// ReverseConnectionLimits: how many connections a reverse listener holds at once, per peer address and in
// all, shared out between addresses as FairPlaces says. Each admitted connection holds a ticket until its
// socket is closed; a connection beyond the limits is refused, so a peer that opens connections without end
// costs the client a bounded number of threads, descriptors and memory, and when every place is taken a
// server from an address holding fewer takes the oldest place of the busiest address (whose connection is
// then ended through the `cut` it was admitted with).
//
// Ownership: tickets share the places, so a ticket may outlive this object. Threading: any thread; every
// operation holds the object's own lock (a ticket's release too); a connection's `cut` runs under it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "discovery/FairPlaces.h"

class ReverseConnectionLimits {
public:
    // A site with many servers behind one address (a NAT) still fits 32 of them; 128 in all is far more
    // servers than one client uses, and keeps a flood at a few hundred threads.
    static constexpr size_t defaultPerAddress = 32;
    static constexpr size_t defaultTotal = 128;

    using Verdict = FairPlaces::Verdict;
    using Outcome = FairPlaces::Outcome;

    ReverseConnectionLimits(size_t perAddress = defaultPerAddress, size_t total = defaultTotal);

    // One place for a connection from `address`: a ticket that gives the place back when destroyed, or null
    // when refused; `*outcome` tells what happened (TookOldest: admitted, and another connection's place was
    // taken for it, that connection's `cut` called). `cut` ends this connection should its place be taken:
    // it runs on another listener call, under the lock, and must only wake the connection (shut its socket
    // down), never wait.
    std::shared_ptr<void> admit(const std::string& address, std::function<void()> cut, Outcome* outcome);
    // Connections counted now, from `address` and in all (those whose place was taken not included).
    size_t heldFrom(const std::string& address) const;
    size_t held() const;

    const size_t perAddress;
    const size_t total;

private:
    struct Shared {
        Shared(size_t total, size_t perAddress) : places(total, perAddress) {}
        std::mutex mutex;
        FairPlaces places;
        std::map<FairPlaces::Id, std::function<void()>> cuts;  // of the places held
    };
    std::shared_ptr<Shared> shared_;
};
