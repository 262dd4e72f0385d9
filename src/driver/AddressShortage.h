// AddressShortage: what the bridge says when the virtual host controller has no local address left for a
// device that was used (at most LocalAddressTable::slotCount at once; Auto-Use All on a farm of servers
// asks for more). The first refusal of a shortage is told to the user once (tellUser) and logged; further
// refusals of the same shortage cost log lines within a budget (a burst, then one line a second, the
// refusals left out counted in the next line), however many devices are refused. A shortage ends when a
// device is detached and so frees an address: the next refusal is told again, and the bridge tells the core
// (whose auto-use rules hold back the devices refused until then).
//
// A policy: no I/O, thread or clock of its own (the time is passed in). Threading: locked; the transmit
// side asks, any thread ends a shortage.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include "foundation/PeerLineBudget.h"

class AddressShortage {
public:
    using Clock = PeerLineBudget::Clock;

    struct Verdict {
        bool tellUser = false;  // the first refusal of this shortage: show the user the message
        bool logLine = false;   // write the refusal's line now
        size_t heldBack = 0;    // refusals left out before it, to be said with it
    };

    explicit AddressShortage(size_t burst = 3, Clock::duration interval = std::chrono::seconds(1))
        : lines_(burst, interval) {}

    // A device could not be given an address at `now`.
    Verdict refused(Clock::time_point now);
    // A device was detached: the shortage (if any) is over. True when one was (a device was refused since
    // the last address freed).
    bool addressFreed();

private:
    std::mutex mutex_;
    bool told_ = false;  // guarded by mutex_
    PeerLineBudget lines_;
};
