// SSLReverseLookupService ("SSLReverse"): the reverse listener for TLS servers. It listens like
// ReverseLookupService (keys "/General/SSLReverseLookup" and "/General/SSLReverseLookupPort", 7572) and runs
// the TLS set-up of each accepted socket in the client role, with the server's certificate verified against
// the configured CA, off the listener thread (ReverseHandshakes: at most `handshakeLimit` at once, at most
// `handshakesPerAddress` of them for one peer address, each within `handshakeTimeLimit`). Only a link whose
// set-up succeeded is offered; a failed one is closed and logged.
//
// Threading: as ReverseLookupService; stop() also ends the set-ups under way and joins their workers.
#pragma once

#include <chrono>

#include "discovery/ReverseHandshakes.h"
#include "discovery/ReverseLookupService.h"

class SSLReverseLookupService : public ReverseLookupService {
public:
    static const Profile tlsProfile;
    static constexpr size_t handshakeLimit = 16;
    // A quarter of the slots: a peer address holding connections half-open leaves the rest to other servers.
    static constexpr size_t handshakesPerAddress = 4;
    // A TLS handshake takes a few round trips: well under a second on a site's network, and 5 s leaves room
    // for a slow long-distance link while a slot held by a silent peer comes free soon.
    static constexpr std::chrono::milliseconds handshakeTimeLimit{5000};

    explicit SSLReverseLookupService(Application* app);
    ~SSLReverseLookupService() override;

    void stop() override;

protected:
    void handOver(int fd, const wxString& host, int port, std::shared_ptr<Ticket> ticket) override;

private:
    ReverseHandshakes handshakes;
};
