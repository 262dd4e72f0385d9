// SSLReverseLookupService ("SSLReverse"): the reverse listener for TLS servers. It listens like
// ReverseLookupService (keys "/General/SSLReverseLookup" and "/General/SSLReverseLookupPort", 7572) and runs
// the TLS set-up of each accepted socket in the client role, with the server's certificate verified against
// the configured CA, off the listener thread (ReverseHandshakes: at most `handshakeLimit` at once, each within
// `handshakeTimeLimit`). Only a link whose set-up succeeded is offered; a failed one is closed and logged.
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
    static constexpr std::chrono::milliseconds handshakeTimeLimit{10000};

    explicit SSLReverseLookupService(Application* app);
    ~SSLReverseLookupService() override;

    void stop() override;

protected:
    void handOver(int fd, const wxString& host, int port) override;

private:
    ReverseHandshakes handshakes;
};
