#include "discovery/ReverseHandshakes.h"

#include <wx/log.h>

#include "link/TCPTransport.h"

struct ReverseHandshakes::Job {
    std::thread worker;
    std::mutex transportMutex;         // guards `transport` between the worker and stopAll()
    TCPTransport* transport = nullptr;  // owned until handed on; null afterwards
    wxString label;
    bool finished = false;             // guarded by the owner's mutex_
};

namespace {
void discard(TCPTransport* transport) {
    transport->shutdown();
    transport->freeBuffers();
    delete transport;
}
}  // namespace

ReverseHandshakes::ReverseHandshakes(size_t limit, std::chrono::milliseconds timeLimit, Ready ready)
    : limit_(limit), timeLimit_(timeLimit), ready_(std::move(ready)) {}

ReverseHandshakes::~ReverseHandshakes() { stopAll(); }

bool ReverseHandshakes::submit(TCPTransport* transport, const wxString& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    if (jobs_.size() >= limit_) {
        wxLogMessage("Too many SSL reverse connections in set-up at once, the one from %s is closed", label);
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
