#include "discovery/ReverseHandshakes.h"

#include <map>

#include <wx/log.h>

#include "link/TCPTransport.h"

struct ReverseHandshakes::Job {
    std::thread worker;
    std::mutex transportMutex;         // guards `transport` between the worker and stopAll()
    TCPTransport* transport = nullptr;  // owned until handed on; null afterwards
    wxString label;
    bool finished = false;             // guarded by the owner's mutex_
    bool cutShort = false;             // guarded by the owner's mutex_: its slot went to another peer
};

namespace {
void discard(TCPTransport* transport) {
    transport->shutdown();
    transport->freeBuffers();
    delete transport;
}
}  // namespace

ReverseHandshakes::ReverseHandshakes(size_t limit, size_t perAddress, std::chrono::milliseconds timeLimit, Ready ready)
    : limit_(limit), perAddress_(perAddress), timeLimit_(timeLimit), ready_(std::move(ready)) {}

ReverseHandshakes::~ReverseHandshakes() { stopAll(); }

bool ReverseHandshakes::submit(TCPTransport* transport, const wxString& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    if (!findSlot(label)) {
        discard(transport);
        return false;
    }
    auto job = std::make_unique<Job>();
    job->transport = transport;
    job->label = label;
    Job* started = job.get();
    jobs_.push_back(std::move(job));
    started->worker = std::thread(&ReverseHandshakes::run, this, started);
    return true;
}

void ReverseHandshakes::run(Job* job) {
    TCPTransport* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(job->transportMutex);
        transport = job->transport;
    }
    const bool ok = transport->setupPassedInSecureSocket(std::chrono::steady_clock::now() + timeLimit_);
    {
        std::lock_guard<std::mutex> lock(job->transportMutex);
        job->transport = nullptr;
    }
    if (ok)
        ready_(transport, job->label);
    else
        discard(transport);
    std::lock_guard<std::mutex> lock(mutex_);
    job->finished = true;
}

void ReverseHandshakes::stopAll() {
    std::list<std::unique_ptr<Job>> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping.swap(jobs_);
    }
    for (auto& job : stopping) {
        std::lock_guard<std::mutex> lock(job->transportMutex);
        if (job->transport) job->transport->shutdown();  // ends its handshake or password prompt at once
    }
    for (auto& job : stopping)
        if (job->worker.joinable()) job->worker.join();
}

size_t ReverseHandshakes::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    return jobs_.size();
}

bool ReverseHandshakes::findSlot(const wxString& label) {
    if (jobs_.size() >= 2 * limit_) {
        refusals_.refused(wxString::Format("SSL reverse connection from %s refused: %zu set-ups are still ending", label,
                                           jobs_.size()));
        return false;
    }
    std::map<wxString, size_t> held;
    size_t live = 0;
    for (const auto& job : jobs_) {
        if (job->cutShort) continue;
        ++held[job->label];
        ++live;
    }
    const size_t mine = held[label];
    if (mine >= perAddress_) {
        refusals_.refused(wxString::Format("SSL reverse connection from %s refused: %zu set-ups from that address are under way",
                                           label, mine));
        return false;
    }
    if (live < limit_) return true;
    auto busiest = held.begin();
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->second > busiest->second) busiest = it;
    if (busiest->second < mine + 2) {
        refusals_.refused(wxString::Format("SSL reverse connection from %s refused: all %zu set-up slots are taken", label,
                                           limit_));
        return false;
    }
    for (auto& job : jobs_) {
        if (job->cutShort || job->label != busiest->first) continue;
        refusals_.refused(wxString::Format("SSL reverse set-up from %s cut short for one from %s (%zu set-ups from %s)",
                                           busiest->first, label, busiest->second, busiest->first));
        cutShort(job.get());
        return true;
    }
    return false;
}

void ReverseHandshakes::cutShort(Job* job) {
    job->cutShort = true;
    std::lock_guard<std::mutex> lock(job->transportMutex);
    if (job->transport) job->transport->shutdown();  // its handshake ends at once and the worker discards it
}

void ReverseHandshakes::reapFinished() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->finished) {
            (*it)->worker.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}
