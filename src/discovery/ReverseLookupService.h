// ReverseLookupService ("Reverse"): the listener for servers that connect in to this client (a server keeps
// a list of reverse clients and connects out to each). Each accepted connection becomes a TCPTransport that
// already holds its socket, offered with the peer's numeric address as its label; from then on it serves
// like any other connection, the client speaking first with its login.
//
// The listening socket follows "/General/ReverseLookupPort" (7573, read at every start): the first address
// of a passive lookup, or with the IPv6 preference the first IPv6 one, which then also accepts IPv4 clients
// (dual stack). Started at construction when "/General/ReverseLookup" is set, later by EVT_LOOKUP_STATE_CONTROL.
// The TLS listener (SSLReverseLookupService) is this class with its own keys and texts and a TLS hand-over.
//
// Connections are bounded (ReverseConnectionLimits: 32 per peer address, 128 in all, each counted until its
// socket closes, shared out between addresses: with all 128 taken, a server from an address holding fewer
// takes the oldest place of the busiest address; an IPv6 peer counts by its /64 prefix, PeerSource); one
// beyond is closed at once and logged, at most one line a second (RefusalLog); the lines of connections that have not logged in yet (their start, their end) are
// counted the same way, one a second. An address whose connections keep ending before they log in is
// refused for a while (SourcePenalties: after a burst of about five, about one connection a second).
//
// Threading: start/stop on the main thread; one listener thread per running service, owned, woken and
// joined by stop() (which therefore returns at once). A connection that is not handed on is closed at once.
#pragma once

#include <sys/socket.h>

#include <wx/string.h>

#include <memory>

#include "discovery/LookupService.h"
#include "discovery/RefusalLog.h"
#include "discovery/ReverseConnectionLimits.h"

class TCPTransport;
class Transport;

class ReverseLookupService : public LookupService {
public:
    // The texts and keys that tell the two listeners apart.
    struct Profile {
        const char* name;
        const char* description;
        const char* enableKey;
        const char* portKey;
        long defaultPort;
        const char* listening;       // "%s %s": port text, "(IPv6 dual-stack)" or ""
        const char* lookupFailed;    // "%s": the resolver's text
        const char* acceptFailed;    // "%d": errno
        const char* peerNameFailed;  // "%s": the resolver's text
        const char* noDelayFailed;   // "%d, %s": errno and its text
        const char* waitFailed;
        const char* setupFailed;
        const char* stoppedText;
        const char* connectionKind;  // starts the refusal lines: "Reverse connection", "SSL reverse connection"
    };
    static const Profile plainProfile;

    explicit ReverseLookupService(Application* app);
    ~ReverseLookupService() override;

    void start() override;
    void stop() override;
    bool labelsAreSerials() const override { return false; }  // labels are the connecting host
    void refresh() override {}

    // The listening socket for the configured port, or -1 after the failure is logged.
    int setupTCPServer();
    // The label of a peer from its numeric host text: upper case, "::FFFF:" (an IPv4 client on the dual-stack
    // socket) removed, so that such a client shows as its dotted address.
    static wxString labelFor(const wxString& numericHost);

protected:
    ReverseLookupService(Application* app, const Profile& profile);
    using Ticket = ReverseConnectionLimits::Ticket;
    // Passes one accepted socket (TCP_NODELAY set) on; the callee owns `fd` and keeps `ticket` (its place
    // in the limits) until the socket is closed (holdPlace). Listener thread.
    virtual void handOver(int fd, const wxString& host, int port, std::shared_ptr<Ticket> ticket);
    // `transport` keeps `ticket` until its socket closes and tells it when the login is answered.
    static void holdPlace(TCPTransport* transport, std::shared_ptr<Ticket> ticket);
    // The lines of `transport`'s connection until its login is answered (its start, its end) are counted like
    // refusals: peers that connect and close without end get one line a second.
    void countLinesBeforeLogin(Transport* transport) const;

    const Profile& profile;
    RefusalLog refusals;
    // The lines of connections offered, until their login is answered (shared with their transports).
    const std::shared_ptr<RefusalLog> linesBeforeLogin = std::make_shared<RefusalLog>();

private:
    void lookupThreadRoutine();
    void serveSockets(int listener);
    void acceptOne(int fd, const sockaddr_storage& peer, socklen_t peerLength);
    // Waits up to `ms` for the stop request; true when it came.
    bool pauseUnlessStopped(int ms);

    // A place for the connection `fd` from the peer address `peer` (*ticket), counted by its source
    // (PeerSource: an IPv6 peer by its /64 prefix), or false with the refusal logged.
    bool admit(const wxString& peer, int fd, std::shared_ptr<Ticket>* ticket);

    int wakeFd = -1;  // eventfd: stop() wakes the listener's wait at once
    ReverseConnectionLimits limits;
};
