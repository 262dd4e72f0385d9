// ReverseHandshakes: the TLS set-up of sockets that servers opened to the TLS reverse listener, each on a
// worker thread of its own so that a slow or silent peer never holds up the listener or the next server.
// At most `limit` set-ups run at once (a connection beyond that is closed at once), each within
// `timeLimit`. A transport whose set-up succeeded goes to `ready`; one that failed (logged by the
// transport) is closed and deleted, never offered.
//
// Ownership: owns every transport until it is passed to `ready`, and every worker thread. Threading:
// submit() from the listener thread; stopAll() from the owner (cuts set-ups under way short, joins all).
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/string.h>

class TCPTransport;

class ReverseHandshakes {
public:
    using Ready = std::function<void(TCPTransport* transport, const wxString& label)>;

    ReverseHandshakes(size_t limit, std::chrono::milliseconds timeLimit, Ready ready);
    ~ReverseHandshakes();

    // Takes `transport` (a secure transport over an accepted socket). False when `limit` set-ups are under
    // way already: the transport is then closed and deleted.
    bool submit(TCPTransport* transport, const wxString& label);
    // Stops every set-up under way and joins every worker. Later submits work again.
    void stopAll();
    // Set-ups under way now.
    size_t running();

private:
    struct Job;
    void run(Job* job);
    void reapFinished();  // joins the workers that ended; caller holds mutex_

    const size_t limit_;
    const std::chrono::milliseconds timeLimit_;
    const Ready ready_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Job>> jobs_;
};
