/*
 * Runs the plain reverse listener. start() launches one listener thread that opens the socket for
 * the profile's port, then loops in serveSockets(), waiting on that socket and on an eventfd that
 * stop() writes. Each accepted socket is named numerically, set to TCP_NODELAY and labelled. It is
 * then checked against ReverseConnectionLimits (penalty first, then a place) and, if admitted,
 * wrapped in a TCPTransport that holds its ticket until the socket closes; that transport is
 * offered through signalServerFound(). handOver() is virtual, so a derived listener replaces only
 * that last step. `stopped` (1 idle, 0 running) and `worker` are changed under `mutex`.
 */
#include "discovery/ReverseLookupService.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <wx/log.h>

#include "discovery/PeerSource.h"
#include "foundation/Application.h"
#include "foundation/ThreadName.h"
#include "link/TCPTransport.h"

namespace {
// Passed to listen() as the queue length of connections not yet accepted.
constexpr int kListenBacklog = 10;
// The pause after a passing accept() failure, such as a full descriptor table, keeps the loop from
// spinning while the condition lasts.
constexpr int kAcceptRetryPauseMs = 250;

// accept() failures that pass: the loop goes on after a pause.
bool passingAcceptError(int error) {
    return error == ECONNABORTED || error == EINTR || error == EMFILE || error == ENFILE || error == ENOBUFS ||
           error == ENOMEM || error == EPROTO || error == EPERM || error == EAGAIN || error == EWOULDBLOCK;
}
}  // namespace

// Each format text must take the arguments its caller passes, e.g. acceptFailed gets one int errno
// and noDelayFailed an int and a string.
const ReverseLookupService::Profile ReverseLookupService::plainProfile = {
    "Reverse",
    "Reverse Lookup",
    "/General/ReverseLookup",
    "/General/ReverseLookupPort",
    7573,
    "ReverseLookupService listening on port %s %s",
    "Error '%s' trying to getaddrinfo for reverse socket server",
    "Error %d for reverse socket accept",
    "Error '%s' getting bound port info",
    "Error %d setting TCP_NODELAY for client, %s",
    "Error selecting server socket, error",
    "Failed to initialize the ReverseLookupService due to an error",
    "ReverseLookupService stopped",
    "Reverse connection",
};

ReverseLookupService::ReverseLookupService(Application* app) : ReverseLookupService(app, plainProfile) {
    // Only this public constructor reads the enable key, so a listener built through the protected
    // constructor decides its own start.
    if (app->configReadBool(profile.enableKey, false)) start();
}

ReverseLookupService::ReverseLookupService(Application* app, const Profile& profile)
    : LookupService(app, profile.name, profile.description), profile(profile) {
    // Made non-blocking so start() can drain it without waiting. If eventfd fails, wakeFd stays
    // -1, which poll() ignores, and serveSockets() falls back to a one-second wait.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ReverseLookupService::~ReverseLookupService() {
    // The qualified call is not dispatched virtually from the destructor. stop() does nothing
    // unless the listener is running.
    ReverseLookupService::stop();
    if (wakeFd >= 0) ::close(wakeFd);
}

void ReverseLookupService::start() {
    wxMutexLocker lock(mutex);
    // A second start() while running returns here.
    if (stopped != 1) return;
    stopped = 0;
    stopRequested = false;
    uint64_t drained = 0;
    // serveSockets() never reads the counter, so a value left from an earlier stop() would keep
    // its poll() returning at once. Draining it here prevents that.
    while (read(wakeFd, &drained, sizeof drained) > 0) {
    }
    worker = new std::thread(ThreadName::start(ThreadRole::ReverseListener, &ReverseLookupService::lookupThreadRoutine, this));
}

void ReverseLookupService::stop() {
    wxMutexLocker lock(mutex);
    if (stopped != 0) return;
    // Set before the counter is written, so the wake-up the listener gets already finds it true.
    stopRequested = true;
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
        // The counter is full only when many wake-ups are pending: the listener wakes either way.
    }
    // Joining under `mutex` makes a start() from another thread wait until the old listener has
    // closed its socket.
    worker->join();
    delete worker;
    worker = nullptr;
    stopped = 1;
}

void ReverseLookupService::lookupThreadRoutine() {
    const int listener = setupTCPServer();
    // The thread ends without a socket, but `stopped` stays 0, so a later stop() still joins it.
    if (listener == -1) {
        wxLogError("%s", profile.setupFailed);
        return;
    }
    serveSockets(listener);
    wxLogMessage("%s", profile.stoppedText);
}

int ReverseLookupService::setupTCPServer() {
    // Read at every start, so a changed port setting applies from the next start.
    const int port = int(app->configReadLong(profile.portKey, profile.defaultPort));
    const wxString service = port != 0 ? wxString::Format("%d", port) : wxString();
    addrinfo hints{};
    // AI_PASSIVE with no host gives wildcard addresses to listen on. AI_ADDRCONFIG leaves out
    // families with no configured address. AI_NUMERICSERV stops the port text from being looked up
    // as a service name.
    hints.ai_flags = AI_PASSIVE | AI_ADDRCONFIG | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const int resolved = getaddrinfo(nullptr, service.empty() ? nullptr : static_cast<const char*>(service.utf8_str()),
                                     &hints, &addresses);
    if (resolved != 0) {
        wxLogMessage(profile.lookupFailed, wxString::FromUTF8(gai_strerror(resolved)));
        return -1;
    }
    addrinfo* first = addresses;
    // With the preference set, the walk starts at the first IPv6 entry, so entries before it are
    // never tried. Without it, the resolver's order stands.
    if (app->flags.preferIPv6) {
        for (addrinfo* entry = addresses; entry; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET6) {
                first = entry;
                break;
            }
        }
    }
    int listener = -1;
    // Tries entries in order until one binds and listens; each socket that fails a step is closed
    // before the next entry.
    for (addrinfo* entry = first; entry && listener == -1; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        int zero = 0, one = 1;
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof bound;
        char portText[32] = {};
        // IPV6_V6ONLY off lets an IPv6 socket take IPv4 clients as ::ffff: mapped addresses.
        // SO_REUSEADDR lets a restart bind while old connections on the port linger.
        const bool ok =
            (entry->ai_family == AF_INET || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0) &&
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&bound), boundLength, nullptr, 0, portText, sizeof portText,
                        NI_NUMERICSERV) == 0;
        if (!ok) {
            ::close(fd);
            continue;
        }
        wxLogMessage(profile.listening, wxString::FromUTF8(portText),
                     bound.ss_family == AF_INET6 ? "(IPv6 dual-stack)" : "");
        listener = fd;
    }
    freeaddrinfo(addresses);
    return listener;
}

void ReverseLookupService::serveSockets(int listener) {
    // Sleeps until a server calls in or stop() signals the wake counter; only without that counter (it
    // could not be made) does the wait look at the stop flag once a second.
    const int idleWaitMs = wakeFd >= 0 ? -1 : 1000;
    while (!stopRequested) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(waits, 2, idleWaitMs);
        // A signal that interrupts poll() just repeats the wait.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            wxLogError("%s", profile.waitFailed);
            break;
        }
        // A timeout, a wake-up from the counter alone, or a stop request goes back to the loop
        // test, so nothing is accepted once stop() has been asked for.
        if (ready == 0 || stopRequested || !(waits[0].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // EAGAIN is taken as nothing to accept and is not logged.
            if (error == EAGAIN || error == EWOULDBLOCK) continue;
            wxLogError(profile.acceptFailed, error);
            // Any error outside the passing list, such as EBADF, ends the loop and closes the
            // listener. A passing error pauses first, and a stop during the pause ends the loop
            // too.
            if (!passingAcceptError(error)) break;
            if (pauseUnlessStopped(kAcceptRetryPauseMs)) break;
            continue;
        }
        acceptOne(fd, peer, peerLength);
    }
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
}

void ReverseLookupService::acceptOne(int fd, const sockaddr_storage& peer, socklen_t peerLength) {
    // 1025 bytes is NI_MAXHOST, room for the longest host text.
    char hostText[1025] = {}, portText[32] = {};
    const int named = getnameinfo(reinterpret_cast<const sockaddr*>(&peer), peerLength, hostText, sizeof hostText,
                                  portText, sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV);
    // Without a numeric host there is no label to count the peer by, so the socket is closed
    // before any place is taken.
    if (named != 0) {
        wxLogMessage(profile.peerNameFailed, wxString::FromUTF8(gai_strerror(named)));
        ::close(fd);
        return;
    }
    int one = 1;
    // A socket whose TCP_NODELAY cannot be set is dropped before admit(), so the failure costs no
    // place and no penalty.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        const int error = errno;
        wxLogMessage(profile.noDelayFailed, error, wxString::FromUTF8(std::strerror(error)));
        ::close(fd);
        return;
    }
    const wxString label = labelFor(wxString::FromUTF8(hostText));
    std::shared_ptr<Ticket> ticket;
    // On refusal no ticket exists and the socket is closed here. On admission the ticket goes with
    // fd to handOver().
    if (!admit(label, fd, &ticket)) {
        ::close(fd);
        return;
    }
    // atoi of the numeric service text gives the peer's source port.
    handOver(fd, label, std::atoi(portText), std::move(ticket));
}

bool ReverseLookupService::admit(const wxString& peer, int fd, std::shared_ptr<Ticket>* ticket) {
    const char* kind = profile.connectionKind;
    const std::string address = peer.ToStdString();
    const wxString label = wxString::FromUTF8(PeerSource::shown(address));  // an IPv6 peer with its prefix
    // The penalty is checked before a place is taken, so an address that is held back neither
    // takes a place nor cuts another's.
    const auto heldBack = limits.heldBackFor(address);
    if (heldBack > heldBack.zero()) {
        // Rounded up, so 1.2 s left shows as 2 s and a fraction never shows as 0.
        const long long seconds = std::chrono::ceil<std::chrono::seconds>(heldBack).count();
        refusals.refused(wxString::Format("%s from %s refused for %lld s: its connections end before they log in or send frames that "
                                          "cannot be read",
                                          kind,
                                           label, seconds));
        return false;
    }
    ReverseConnectionLimits::Outcome outcome;
    // Should a server from a less busy address take this place, the connection ends the way a peer's close
    // ends it: its socket is shut down, its reader sees the end and the connection closes (the transport
    // gives the place back before it closes the socket, so the number is still this connection's).
    *ticket = limits.admit(address, [fd] { ::shutdown(fd, SHUT_RDWR); }, &outcome);
    switch (outcome.verdict) {
        case ReverseConnectionLimits::Verdict::Admitted:
            return true;
        case ReverseConnectionLimits::Verdict::TookOldest:
            refusals.refused(wxString::Format("%s from %s closed for one from %s (%zu connections from %s)", kind,
                                               wxString::FromUTF8(outcome.cutAddress), label, outcome.count,
                                               wxString::FromUTF8(outcome.cutAddress)));
            return true;
        case ReverseConnectionLimits::Verdict::AddressFull:
            refusals.refused(wxString::Format("%s from %s refused: %zu connections from that address are open", kind,
                                               label, limits.perAddress));
            return false;
        case ReverseConnectionLimits::Verdict::AllFull:
            refusals.refused(wxString::Format("%s from %s refused: %zu connections are open", kind, label, limits.total));
            return false;
        case ReverseConnectionLimits::Verdict::TooManyEnding:
            refusals.refused(wxString::Format("%s from %s refused: %zu connections are open or still closing", kind,
                                               label, outcome.count));
            return false;
    }
    return false;
}

void ReverseLookupService::handOver(int fd, const wxString& host, int port, std::shared_ptr<Ticket> ticket) {
    // From here the transport owns fd, so nothing below closes it directly.
    auto transport = std::make_unique<TCPTransport>(fd, app, host, port, false);
    holdPlace(transport.get(), std::move(ticket));
    // Both hooks are in place before the transport is offered, so its first lines and its login
    // already reach them.
    countLinesBeforeLogin(transport.get());
    signalServerFound(std::move(transport), host);
}

void ReverseLookupService::holdPlace(TCPTransport* transport, std::shared_ptr<Ticket> ticket) {
    std::weak_ptr<Ticket> place = ticket;  // the place goes back when the socket closes, not with the transport
    // The callbacks hold only weak references and keep no place alive. Once the transport drops
    // its hold, a late login or broken stream reaches no ticket.
    transport->whenLoginAnswered([place] {
        if (std::shared_ptr<Ticket> held = place.lock()) held->loginAnswered();
    });
    transport->whenStreamBroken([place] {
        if (std::shared_ptr<Ticket> held = place.lock()) held->streamBroken();
    });
    // Passes on the last strong reference held on this path, so the place goes back when the
    // transport releases it.
    transport->holdUntilClosed(std::move(ticket));
}

void ReverseLookupService::countLinesBeforeLogin(Transport* transport) const {
    // The transport's callback keeps its own shared_ptr copy, so the log lives as long as any
    // transport that uses it.
    std::shared_ptr<RefusalLog> log = linesBeforeLogin;
    transport->routeLinesBeforeLogin([log](const wxString& line) { log->refused(line); });
}

wxString ReverseLookupService::labelFor(const wxString& numericHost) {
    wxString label = numericHost.Upper();
    if (label.StartsWith("::FFFF:")) label.Replace("::FFFF:", "");
    return label;
}

bool ReverseLookupService::pauseUnlessStopped(int ms) {
    pollfd wake{wakeFd, POLLIN, 0};
    // Waits on the counter alone and returns early when stop() writes it. With no counter (-1),
    // the wait runs its full `ms`.
    poll(&wake, 1, ms);
    return stopRequested;
}
