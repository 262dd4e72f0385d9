// ReverseConnectionLimits: how many connections a reverse listener holds at once, per peer address and in
// all. Each admitted connection holds a ticket until its socket is closed; a connection beyond either limit
// is refused, so a peer that opens connections without end costs the client a bounded number of threads,
// descriptors and memory.
//
// Ownership: tickets share the counters, so a ticket may outlive this object. Threading: any thread; every
// operation holds the object's own lock (a ticket's release too), never another.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ReverseConnectionLimits {
public:
    // A site with many servers behind one address (a NAT) still fits 32 of them; 128 in all is far more
    // servers than one client uses, and keeps a flood at a few hundred threads.
    static constexpr size_t defaultPerAddress = 32;
    static constexpr size_t defaultTotal = 128;

    enum class Verdict { Admitted, AddressFull, AllFull };

    ReverseConnectionLimits(size_t perAddress = defaultPerAddress, size_t total = defaultTotal);

    // One place for a connection from `address`: a ticket that gives the place back when destroyed, or null
    // with `*verdict` telling which limit was reached.
    std::shared_ptr<void> admit(const std::string& address, Verdict* verdict);
    // Connections held now, from `address` and in all.
    size_t heldFrom(const std::string& address) const;
    size_t held() const;

    const size_t perAddress;
    const size_t total;

private:
    struct Counts {
        std::mutex mutex;
        std::map<std::string, size_t> perAddress;
        size_t total = 0;
    };
    std::shared_ptr<Counts> counts_;
};
