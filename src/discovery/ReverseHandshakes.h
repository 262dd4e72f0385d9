// ReverseHandshakes: the TLS set-up of sockets that servers opened to the TLS reverse listener, each on a
// worker thread of its own so that a slow or silent peer never holds up the listener or the next server.
// At most `limit` set-ups run at once, at most `perAddress` of them for one peer address, each within
// `timeLimit`, shared out between addresses as FairPlaces says (a newcomer from an address holding two fewer
// than the busiest takes that address's oldest slot, whose set-up is cut short), so peers holding
// connections half-open from a few addresses cannot lock other servers out. Any other connection beyond the
// limits is closed at once; refusals are logged at most once a second. A transport whose
// set-up succeeded goes to `ready`; one that failed (logged by the transport) is closed and dropped, never
// offered.
//
// Ownership: owns every transport until it is passed to `ready`, and every worker thread (at most twice
// `limit`: set-ups cut short may still be ending). Threading: submit() from the listener thread;
// stopAll() from the owner (cuts set-ups under way short, joins all).
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/string.h>

#include "discovery/FairPlaces.h"
#include "discovery/RefusalLog.h"

class TCPTransport;

class ReverseHandshakes {
public:
    using Ready = std::function<void(std::unique_ptr<TCPTransport> transport, const wxString& label)>;

    ReverseHandshakes(size_t limit, size_t perAddress, std::chrono::milliseconds timeLimit, Ready ready);
    ~ReverseHandshakes();

    // Takes `transport` (a secure transport over an accepted socket from the peer address `label`). False
    // when it has no slot: the transport is then closed and dropped.
    bool submit(std::unique_ptr<TCPTransport> transport, const wxString& label);
    // Stops every set-up under way and joins every worker. Later submits work again.
    void stopAll();
    // Set-ups under way now (those cut short and still ending included).
    size_t running();

private:
    struct Job;
    void run(Job* job);
    void reapFinished();  // joins the workers that ended; caller holds mutex_
    // A slot for the peer address `peer` (its place, counted by its source), freeing one when fairness asks
    // for it; 0 with the refusal logged. Caller holds mutex_.
    FairPlaces::Id findSlot(const wxString& peer);
    void cutShort(Job* job);  // caller holds mutex_

    const std::chrono::milliseconds timeLimit_;
    const Ready ready_;
    RefusalLog refusals_;
    std::mutex mutex_;
    FairPlaces slots_;                      // guarded by mutex_
    std::list<std::unique_ptr<Job>> jobs_;  // oldest first
};
