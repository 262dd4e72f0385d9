/*
 * Plugs the TLS profile into the shared reverse listener and sends each accepted socket through
 * ReverseHandshakes. The handshakes' callback hands each finished link to signalServerFound.
 * stop() shuts the listener before it ends the set-ups still under way.
 */
#include "discovery/SSLReverseLookupService.h"

#include "foundation/Application.h"
#include "link/TCPTransport.h"

// These are the values ReverseLookupService works from, given in the order Profile declares them:
// the id, the shown name, the enable and port config keys, the default port, then the log and
// error formats.
const ReverseLookupService::Profile SSLReverseLookupService::tlsProfile = {
    "SSLReverse",
    "SSL Reverse Lookup",
    "/General/SSLReverseLookup",
    "/General/SSLReverseLookupPort",
    7572,
    "SSLReverseLookupService listening on port %s %s",
    "Error '%s' trying to getaddrinfo for SSL reverse socket server",
    "Error %d for SSL reverse socket accept",
    "Error '%s' getting SSL bound port info",
    "Error %d setting TCP_NODELAY for SSL client, %s",
    "Error selecting SSL server socket, error",
    "Failed to initialize the SSLReverseLookupService due to an error",
    "SSLReverseLookupService stopped",
    "SSL reverse connection",
};

SSLReverseLookupService::SSLReverseLookupService(Application* app)
    : ReverseLookupService(app, tlsProfile),
      handshakes(handshakeLimit, handshakesPerAddress, handshakeTimeLimit,
                 [this](std::unique_ptr<TCPTransport> transport, const wxString& label) {
                     // ReverseHandshakes calls this with the finished transport and the host label
                     // it was submitted with, and ownership moves on into the offering path.
                     signalServerFound(std::move(transport), label);
                 }) {
    // The handshakes member is already built here, so start() can hand sockets to it. The enable
    // key defaults to off, so nothing listens unless it is set.
    if (app->configReadBool(profile.enableKey, false)) start();
}

// The qualified call runs this class's stop(). The set-ups therefore end and their workers are
// joined before the handshakes member is destroyed.
SSLReverseLookupService::~SSLReverseLookupService() { SSLReverseLookupService::stop(); }

void SSLReverseLookupService::stop() {
    // The listener stops first, so no new socket can be handed over while the set-ups are being
    // ended.
    ReverseLookupService::stop();
    handshakes.stopAll();
}

void SSLReverseLookupService::handOver(int fd, const wxString& host, int port, std::shared_ptr<Ticket> ticket) {
    auto transport = std::make_unique<TCPTransport>(fd, app, host, port, true);
    // The place and the line count are set up through the raw pointer while the transport is still
    // owned here. After the move into submit, `transport` is empty.
    holdPlace(transport.get(), std::move(ticket));
    countLinesBeforeLogin(transport.get());
    handshakes.submit(std::move(transport), host);
}
