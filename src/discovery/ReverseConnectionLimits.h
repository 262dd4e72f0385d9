// ReverseConnectionLimits: how many connections a reverse listener holds at once, per peer address and in
// all, shared out between addresses as FairPlaces says, and which addresses it holds back for a while
// (SourcePenalties). Each admitted connection holds a ticket until its socket is closed; a connection beyond
// the limits is refused, so a peer that opens connections without end costs the client a bounded number of
// threads, descriptors and memory, and when every place is taken a server from an address holding fewer
// takes the oldest place of the busiest address (whose connection is then ended through the `cut` it was
// admitted with). A ticket given back before it was told of the login counts against its address (unless
// its place was taken for another), so a peer that connects and closes without end is refused for a while
// instead of costing a connection each time.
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
#include "discovery/SourcePenalties.h"

class ReverseConnectionLimits {
public:
    // A site with many servers behind one address (a NAT) still fits 32 of them; 128 in all is far more
    // servers than one client uses, and keeps a flood at a few hundred threads.
    static constexpr size_t defaultPerAddress = 32;
    static constexpr size_t defaultTotal = 128;

    using Verdict = FairPlaces::Verdict;
    using Outcome = FairPlaces::Outcome;

    class Ticket;

    ReverseConnectionLimits(size_t perAddress = defaultPerAddress, size_t total = defaultTotal,
                            const SourcePenalties::Rules& penalties = SourcePenalties::Rules());

    // How much longer connections from `address` are refused because its connections end before they log
    // in (zero: none is).
    SourcePenalties::Clock::duration heldBackFor(const std::string& address) const;
    // One place for a connection from `address`: a ticket that gives the place back when destroyed, or null
    // when refused; `*outcome` tells what happened (TookOldest: admitted, and another connection's place was
    // taken for it, that connection's `cut` called). `cut` ends this connection should its place be taken:
    // it runs on another listener call, under the lock, and must only wake the connection (shut its socket
    // down), never wait. Does not look at heldBackFor().
    std::shared_ptr<Ticket> admit(const std::string& address, std::function<void()> cut, Outcome* outcome);
    // Connections counted now, from `address` and in all (those whose place was taken not included).
    size_t heldFrom(const std::string& address) const;
    size_t held() const;

    const size_t perAddress;
    const size_t total;

private:
    struct Shared {
        Shared(size_t total, size_t perAddress, const SourcePenalties::Rules& penalties)
            : places(total, perAddress), penalties(penalties) {}
        std::mutex mutex;
        FairPlaces places;
        std::map<FairPlaces::Id, std::function<void()>> cuts;  // of the places held (not cut)
        SourcePenalties penalties;
    };
    std::shared_ptr<Shared> shared_;
};

// One admitted connection's place: given back when the ticket is destroyed (when the connection's socket
// closes). Threading: any thread.
class ReverseConnectionLimits::Ticket {
public:
    Ticket(std::shared_ptr<Shared> shared, FairPlaces::Id place, std::string address);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // The connection's login was answered: its address's penalty is cleared, and this connection's end
    // will not count against it.
    void loginAnswered();
    // The connection broke its stream (a frame that can never decode): its address is refused for a while,
    // whatever its logins (SourcePenalties::brokeStream).
    void streamBroken();

private:
    const std::shared_ptr<Shared> shared_;
    const FairPlaces::Id place_;
    const std::string address_;
    bool answered_ = false;  // under shared_->mutex
};
