// qv-test-server: a small USB server for tests. It speaks the server side of the client's wire format
// (8-byte frame prefix, LZ4 bodies above the compression limit, 33-byte little-endian message header),
// written here independently of the client's framing code so that tests check one against the other.
//
// It listens on a loopback port, serves one client at a time and prints one line per event on stdout:
//   LISTENING <port>            once, when ready
// then what each session prints (Session.h). The job of each file:
//   Options       the command line: one table of every option, printed by --help (-c FILE reads more
//                 from a file)
//   Wire          frames, messages, the event lines (-r FILE appends them to a file too)
//   DeviceRecords the shared devices (--device, --devices, --device-ext) and their records
//   Session       one client session: login, enumeration, use, answers, signals
//   Floods        the hostile behaviours after enumeration (--flood-*, --announce, SIGHUP's big frame)
//   Network       the listener, the reverse mode's connection out (--reverse, and --reverse-follow: a
//                 forked copy connects out to each reverse client added), the graceful close
//   ServerLink    plain TCP or TLS in the server role (--tls-cert FILE, the key in the same file unless
//                 --tls-key FILE; --tls-ca FILE requires a client certificate that verifies against it;
//                 --tls-trickle-ms N sends the handshake one byte every N ms, printing TLS_TRICKLING first,
//                 over a rendezvous link each byte a packet; --tls-suites NAME,... takes only those cipher
//                 suites). Per handshake: TLS_OFFERED <suite>,... (the client's, in the order it offered
//                 them), TLS_OK <cipher suite> or TLS_FAILED -0x<code>, and CLIENT_CERT <subject> when the
//                 client presented a certificate
//   ServerSettings, AdminService, RendezvousMode   name and lists; administration channel; rendezvous mode
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Network.h"
#include "Options.h"
#include "RendezvousMode.h"
#include "ServerLink.h"
#include "Session.h"
#include "Wire.h"

namespace {

void requestRelease(int) { releaseRequested = 1; }
void requestAdminPush(int) { adminPushRequested = 1; }
void requestBigFrame(int) { bigFrameRequested = 1; }
void requestUnknownToggle(int) { unknownToggleRequested = 1; }

}  // namespace

// One client session on a connected socket: the TLS handshake first when TLS is on, then the protocol.
void serve(int client, Options& options, TlsServer* tls) {
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_ptr<ServerLink> link = tls ? tls->accept(client) : std::make_unique<ServerLink>(client);
    if (link) {
        runSession(*link, options);
        link->close();
    }
    closeGracefully(client);
}

int main(int argc, char** argv) {
    Options options;
    switch (parseOptions(argc, argv, &options)) {
        case ParseOutcome::HelpShown: return 0;
        case ParseOutcome::Refused: return 2;
        case ParseOutcome::Parsed: break;
    }
    options.admin.prepare();
    std::unique_ptr<TlsServer> tls;
    if (!options.tlsCert.empty()) {
        tls = std::make_unique<TlsServer>();
        if (!tls->load(options.tlsCert, options.tlsKey.empty() ? options.tlsCert : options.tlsKey, options.tlsCa))
            return 2;
        tls->trickle(options.tlsTrickleMs);
        std::vector<std::string> suites;
        for (size_t at = 0; at < options.tlsSuites.size();) {
            const size_t comma = std::min(options.tlsSuites.find(',', at), options.tlsSuites.size());
            suites.push_back(options.tlsSuites.substr(at, comma - at));
            at = comma + 1;
        }
        if (!suites.empty() && !tls->onlySuites(suites)) return 2;
    }
    if (options.rendezvous.enabled())
        return runRendezvousMode(options.rendezvous, options.serial, tls != nullptr, options.tlsTrickleMs > 0,
                                 [&options, &tls](int fd) {
            std::unique_ptr<ServerLink> link = tls ? tls->accept(fd) : std::make_unique<ServerLink>(fd);
            if (!link) return;
            runSession(*link, options);
            link->close();
        });
    int port = 0;
    int listener = listenLoopback(options, &port);
    if (listener < 0) {
        std::perror("qv-test-server: listen");
        return 1;
    }
    struct sigaction release {};
    release.sa_handler = requestRelease;
    release.sa_flags = SA_RESTART;  // poll() still returns EINTR, so a waiting session sees the request
    sigaction(SIGUSR1, &release, nullptr);
    struct sigaction push {};
    push.sa_handler = requestAdminPush;
    push.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &push, nullptr);
    struct sigaction big {};
    big.sa_handler = requestBigFrame;
    big.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &big, nullptr);
    if (options.reverseFollow) {
        // A reverse client added by a client gets a connection of its own, as a server keeps one per
        // listed client: a forked copy of this server connects out and serves it (reaped by the system).
        signal(SIGCHLD, SIG_IGN);
        options.followReverse = [&options, &tls](const std::string& client) {
            if (fork() != 0) return;
            const int fd = connectOut(client, "");
            say((fd >= 0 ? "REVERSE_CONNECTED " : "REVERSE_FAILED ") + client);
            if (fd >= 0) serve(fd, options, tls.get());
            _exit(0);
        };
    }
    struct sigaction unknown {};
    unknown.sa_handler = requestUnknownToggle;
    unknown.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &unknown, nullptr);
    say("LISTENING " + std::to_string(port));
    if (!options.reverseTarget.empty()) {
        // Reverse mode: connect out to the client's listener first and serve that session, then go on as usual.
        int client = connectOut(options.reverseTarget, options.reverseSource);
        say(client >= 0 ? "REVERSE_CONNECTED" : "REVERSE_FAILED");
        if (client >= 0) serve(client, options, tls.get());
    }
    while (true) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        serve(client, options, tls.get());
    }
}
