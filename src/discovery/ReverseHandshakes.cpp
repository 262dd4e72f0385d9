/*
 * Runs the TLS set-up of each accepted reverse socket on a worker thread of its own, limited by a
 * FairPlaces of slots guarded by mutex_. submit() takes a slot (or closes the transport), stores a
 * Job in jobs_ and starts its worker. run() sets up the transport, passes it to ready_ or discards
 * it, then marks the Job finished. Finished Jobs are joined and their slots given back only on the
 * next submit() or running(). stopAll() takes every Job at once, shuts their transports down and
 * joins them outside mutex_.
 */
#include "discovery/ReverseHandshakes.h"

#include <wx/log.h>

#include "discovery/PeerSource.h"
#include "link/TCPTransport.h"
#include "foundation/ThreadName.h"

struct ReverseHandshakes::Job {
    std::thread worker;
    std::mutex transportMutex;         // guards `transport` between the worker and stopAll()
    std::unique_ptr<TCPTransport> transport;  // until the worker takes it; null afterwards
    wxString label;
    // submit() treats 0 as no slot, which is what findSlot() returns for every refusal.
    FairPlaces::Id slot = 0;           // its place among the set-ups
    bool finished = false;             // guarded by the owner's mutex_
};

namespace {
// Shuts the socket down and frees the buffers before the transport is destroyed when this call
// returns.
void discard(std::unique_ptr<TCPTransport> transport) {
    transport->shutdown();
    transport->freeBuffers();
}
}  // namespace

ReverseHandshakes::ReverseHandshakes(size_t limit, size_t perAddress, std::chrono::milliseconds timeLimit, Ready ready)
    : timeLimit_(timeLimit), ready_(std::move(ready)), slots_(limit, perAddress) {}

ReverseHandshakes::~ReverseHandshakes() { stopAll(); }

bool ReverseHandshakes::submit(std::unique_ptr<TCPTransport> transport, const wxString& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reaping first gives back the slots of set-ups that have ended, so they count as free for
    // this peer.
    reapFinished();
    const FairPlaces::Id slot = findSlot(label);
    if (!slot) {
        discard(std::move(transport));
        return false;
    }
    auto job = std::make_unique<Job>();
    job->transport = std::move(transport);
    job->label = label;
    job->slot = slot;
    // The raw pointer stays valid after the move into jobs_, because a Job leaves jobs_ only after
    // its worker is joined (reapFinished, stopAll).
    Job* started = job.get();
    jobs_.push_back(std::move(job));
    // The worker starts while mutex_ is still held. Its final lock in run() therefore cannot mark
    // it finished, and reapFinished() cannot join it, before `worker` is assigned.
    started->worker = ThreadName::start(ThreadRole::ReverseHandshake, &ReverseHandshakes::run, this, started);
    return true;
}

void ReverseHandshakes::run(Job* job) {
    TCPTransport* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(job->transportMutex);
        transport = job->transport.get();
    }
    // The job keeps the transport while its set-up runs, so that stopAll() and cutShort() can shut it.
    const bool ok = transport->setupPassedInSecureSocket(std::chrono::steady_clock::now() + timeLimit_);
    std::unique_ptr<TCPTransport> done;
    {
        // Taking the transport back under transportMutex means a later cutShort() or stopAll()
        // finds null and no longer touches a transport now owned by ready_ or being destroyed.
        std::lock_guard<std::mutex> lock(job->transportMutex);
        done = std::move(job->transport);
    }
    if (ok)
        ready_(std::move(done), job->label);
    else
        discard(std::move(done));
    // finished is set last and under mutex_, so reapFinished() only joins a worker that has
    // nothing left to do but return.
    std::lock_guard<std::mutex> lock(mutex_);
    job->finished = true;
}

void ReverseHandshakes::stopAll() {
    std::list<std::unique_ptr<Job>> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties jobs_ under the lock, so their slots go back at once rather than when
        // each set-up ends.
        stopping.swap(jobs_);
        for (const auto& job : stopping) slots_.giveBack(job->slot);
    }
    for (auto& job : stopping) {
        std::lock_guard<std::mutex> lock(job->transportMutex);
        if (job->transport) job->transport->shutdown();  // ends its handshake or password prompt at once
    }
    // Joining happens outside mutex_, since each worker takes mutex_ for its last step.
    for (auto& job : stopping)
        if (job->worker.joinable()) job->worker.join();
}

size_t ReverseHandshakes::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    return jobs_.size();
}

FairPlaces::Id ReverseHandshakes::findSlot(const wxString& peer) {
    const FairPlaces::Outcome outcome = slots_.take(peer.ToStdString());
    const wxString label = wxString::FromUTF8(PeerSource::shown(peer.ToStdString()));
    switch (outcome.verdict) {
        case FairPlaces::Verdict::Admitted:
            return outcome.place;
        case FairPlaces::Verdict::TookOldest: {
            const wxString busiest = wxString::FromUTF8(outcome.cutAddress);
            refusals_.refused(wxString::Format("SSL reverse set-up from %s cut short for one from %s (%zu set-ups from %s)",
                                                busiest, label, outcome.count, busiest));
            // Every Job holding the cut slot id is shut down. It stays in jobs_, counted by
            // running(), until its worker ends and reapFinished() gives that id back.
            for (auto& job : jobs_)
                if (job->slot == outcome.cut) cutShort(job.get());
            return outcome.place;
        }
        case FairPlaces::Verdict::AddressFull:
            refusals_.refused(wxString::Format("SSL reverse connection from %s refused: %zu set-ups from that address are under way",
                                                label, outcome.count));
            return 0;
        case FairPlaces::Verdict::AllFull:
            refusals_.refused(wxString::Format("SSL reverse connection from %s refused: all %zu set-up slots are taken", label,
                                                slots_.total));
            return 0;
        case FairPlaces::Verdict::TooManyEnding:
            refusals_.refused(wxString::Format("SSL reverse connection from %s refused: %zu set-ups are still ending", label,
                                                outcome.count));
            return 0;
    }
    // Reached only for a verdict outside those listed, and it refuses as well.
    return 0;
}

void ReverseHandshakes::cutShort(Job* job) {
    std::lock_guard<std::mutex> lock(job->transportMutex);
    if (job->transport) job->transport->shutdown();  // its handshake ends at once and the worker discards it
}

void ReverseHandshakes::reapFinished() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        // A finished worker has already done its last step, so this join waits at most for the
        // thread to return.
        if ((*it)->finished) {
            (*it)->worker.join();
            slots_.giveBack((*it)->slot);
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}
