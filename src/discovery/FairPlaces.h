// FairPlaces: the places a reverse listener gives out (connections it holds, TLS set-ups under way), by peer
// address, oldest first, and the one rule both listeners share for a newcomer: at most `perAddress` places
// for one address and `total` in all; when all are taken, a newcomer from an address that holds at least two
// fewer than the busiest address takes that address's oldest place. The place taken is cut: its owner ends
// what holds it, and it stays listed, no longer counted, until it is given back; while twice `total` are
// listed, none is given out. So peers that hold places from a few addresses cannot keep a server from another
// address out, while one address (a site's NAT) still holds up to `perAddress`. Peers are counted by their
// source (PeerSource): an IPv6 peer by its /64 prefix, an IPv4 one on a dual-stack socket by its IPv4
// address; "address" below means that source.
//
// Not locked: its owner holds a lock of its own around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

class FairPlaces {
public:
    using Id = uint64_t;
    enum class Verdict {
        Admitted,       // a free place
        TookOldest,     // the oldest place of the busiest address (`cut`) was taken for it
        AddressFull,    // the newcomer's address holds perAddress places
        AllFull,        // every place is taken and no address holds two more than the newcomer's
        TooManyEnding,  // twice `total` places are listed: those cut are still ending
    };
    struct Outcome {
        Verdict verdict = Verdict::Admitted;
        Id place = 0;            // the newcomer's place (Admitted, TookOldest)
        Id cut = 0;              // the place taken from another address (TookOldest)
        std::string cutAddress;  // that address (its source: an IPv6 prefix as "2001:DB8::/64")
        size_t count = 0;        // places of the newcomer's address (AddressFull), of cutAddress before the cut
                                 // (TookOldest), in all (AllFull) or listed (TooManyEnding)
    };

    FairPlaces(size_t total, size_t perAddress) : total(total), perAddress(perAddress) {}

    // A place for a newcomer from the peer address `peer`, by the rule above.
    Outcome take(const std::string& peer);
    // The place `id` is free again (its connection closed, its set-up ended). Unknown ids are ignored.
    void giveBack(Id id);
    // Places counted now (not cut), from the source of `peer` and in all; and those cut that are still ending.
    size_t heldFrom(const std::string& peer) const;
    size_t held() const;
    size_t ending() const;

    const size_t total;
    const size_t perAddress;

private:
    struct Place {
        Id id;
        std::string address;  // the peer's source
        bool cut;
    };
    Id add(const std::string& address);

    std::list<Place> places_;  // oldest first
    Id nextId_ = 1;
};
