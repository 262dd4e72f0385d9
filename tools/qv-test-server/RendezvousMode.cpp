/*
 * Runs the server's session over a punched peer link instead of a TCP listener. runRendezvousMode
 * registers through RendezvousClient on its own thread, whose connectionAvailable callback queues
 * each path. The calling thread takes the paths one at a time and hands each to serveOverLink.
 * That function joins the link to a local socket pair: serve works on one end, while two threads
 * pump the other end. One thread cuts the session's bytes into link packets (whole frames, whole
 * TLS records, or raw reads), and the other writes the accepted link packets back. A path that
 * arrives during a session waits in the queue until that session ends.
 */
#include "RendezvousMode.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "discovery/RendezvousClient.h"
#include "discovery/RendezvousRandom.h"
#include "foundation/Base58.h"
#include "foundation/BlockingQueue.h"
#include "foundation/TimerService.h"
#include "link/EnetPeerLink.h"

namespace {

// Flushes after each line so a harness reading the piped stdout sees it at once.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string text(const sockaddr_storage& address) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer);
    return std::string(buffer) + ":" + std::to_string(ntohs(in->sin_port));
}

// Little-endian: the bytes 10 00 00 00 give 16.
uint32_t get32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Loops because read may return fewer bytes than asked for; end of stream (0) or an error gives
// false and leaves the buffer partly filled.
bool readAll(int fd, unsigned char* at, size_t length) {
    while (length > 0) {
        const ssize_t n = ::read(fd, at, length);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

// MSG_NOSIGNAL makes a vanished peer give an error here instead of SIGPIPE; as in readAll, a zero
// or negative result gives false.
bool writeAll(int fd, const unsigned char* at, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, at, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

// Session bytes to the link as TLS records: one record (5-byte header and body) per link packet.
void recordsToLink(int fd, EnetPeerLink* link) {
    // The length is the big-endian pair at bytes 3 and 4: the header 17 03 03 01 00 announces 256
    // body bytes, so one 261-byte packet goes out. A short read or a failed send ends the pump and
    // closes the link.
    for (;;) {
        std::vector<unsigned char> record(5);
        if (!readAll(fd, record.data(), 5)) break;
        const size_t body = size_t(record[3]) << 8 | record[4];
        record.resize(5 + body);
        if (!readAll(fd, record.data() + 5, body)) break;
        if (link->send(record.data(), int(record.size())) < 0) break;
    }
    link->close();
}

// Session bytes to the link: one frame (8-byte prefix and body) per link packet, as the client reads them.
void sessionToLink(int fd, EnetPeerLink* link) {
    for (;;) {
        std::vector<unsigned char> frame(8);
        if (!readAll(fd, frame.data(), 8)) break;
        // Both prefix words are little-endian, and a nonzero first word is the body length;
        // otherwise the second word is. Prefix 0,100 reads 100 body bytes and sends a 108-byte
        // packet, while prefix 40,100 reads only 40.
        const uint32_t compressed = get32(frame.data()), total = get32(frame.data() + 4);
        const uint32_t body = compressed ? compressed : total;
        // A body over 52428800 bytes ends the pump instead of growing the buffer to that size.
        if (body > 52428800) break;
        frame.resize(8 + size_t(body));
        if (!readAll(fd, frame.data() + 8, body)) break;
        if (link->send(frame.data(), int(frame.size())) < 0) break;
    }
    link->close();
}

// Session bytes to the link as they come: each read is one packet (a trickling peer's bytes one by one).
void chunksToLink(int fd, EnetPeerLink* link) {
    // No framing here: a session that writes its handshake byte by byte gives one-byte packets, so
    // the link carries the trickle unchanged.
    unsigned char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0 || link->send(chunk, int(n)) < 0) break;
    }
    link->close();
}

// True when `packet` is exactly one frame (8-byte prefix, then the body the prefix announces), or with
// `tlsRecords` exactly one TLS record (5-byte header, then the body its length announces).
bool holdsExactlyOneUnit(const std::vector<uint8_t>& packet, bool tlsRecords) {
    // The header 16 03 01 00 05 followed by five body bytes (10 in all) passes; a packet of 9 or
    // 11 bytes does not.
    if (tlsRecords)
        return packet.size() >= 5 && packet.size() == 5 + (size_t(packet[3]) << 8 | packet[4]);
    if (packet.size() < 8) return false;
    const uint32_t compressed = get32(packet.data()), total = get32(packet.data() + 4);
    // The sum is taken in 64 bits, so a prefix announcing 0xFFFFFFFF bytes cannot wrap to a small
    // total and match a short packet.
    return packet.size() == 8 + uint64_t(compressed ? compressed : total);
}

// Link packets to the session, read as a strict peer reads them: each packet is one frame (or one TLS
// record); any other packet is refused (dropped, with PACKET REFUSED bytes=<n> on stdout).
void linkToSession(int fd, EnetPeerLink* link, bool tlsRecords) {
    // One buffer is reused for every packet. When takePacket returns false, the socket is shut
    // down both ways so serve's reads on the other end see end of stream.
    std::vector<uint8_t> packet;
    while (link->takePacket(&packet)) {
        // A refused packet is dropped and the loop goes on, so one bad packet does not end the
        // session; only a failed write or the end of the link does.
        if (!holdsExactlyOneUnit(packet, tlsRecords)) {
            say("PACKET REFUSED bytes=" + std::to_string(packet.size()));
            continue;
        }
        if (!writeAll(fd, packet.data(), packet.size())) break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

// Returns only after the session and both pumps have ended, so paths are served strictly one after
// another.
void serveOverLink(const RendezvousPath& path, bool tlsRecords, bool chunks, const std::function<void(int)>& serve) {
    EnetPeerLink link(path.socket, path.peerAddress, path.localAddress);
    // On any result other than Linked, the path is given up with LINK FAILED and serve never runs.
    if (link.open(path.handOver) != EnetPeerLink::OpenResult::Linked) {
        say("LINK FAILED");
        return;
    }
    say("LINK OPEN");
    int pair[2];
    // pair[0] goes to serve; pair[1] is shared by the two pump threads, one reading it and one
    // writing it.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    // chunks takes precedence over tlsRecords: with both set, packets follow raw reads, not TLS
    // records.
    std::thread out(chunks ? chunksToLink : tlsRecords ? recordsToLink : sessionToLink, pair[1], &link);
    std::thread in(linkToSession, pair[1], &link, tlsRecords);
    // Once serve returns, shutting pair[0] makes the out pump's read on pair[1] see end. The link
    // is closed here as well, and both threads are joined before either descriptor is closed, so
    // neither thread uses a closed descriptor.
    serve(pair[0]);
    ::shutdown(pair[0], SHUT_RDWR);
    link.close();
    out.join();
    in.join();
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace

bool parseRendezvousOption(const std::string& arg, const std::string& value, RendezvousOptions* options,
                           bool* usedValue) {
    *usedValue = true;
    // *usedValue stays true except for --rendezvous-link-never, a flag whose following argument is
    // left to the caller. A --rendezvous-punch value other than answer, punch or both falls
    // through to false, as does any unknown option.
    if (arg == "--rendezvous") options->service = value;
    else if (arg == "--rendezvous-id") options->id = value;
    else if (arg == "--rendezvous-pin") options->pin = value;
    else if (arg == "--rendezvous-address") options->address = value;
    else if (arg == "--rendezvous-punch" && (value == "answer" || value == "punch" || value == "both"))
        options->punch = value;
    else if (arg == "--rendezvous-link-never") options->linkNever = true, *usedValue = false;
    else return false;
    return true;
}

// The id is decoded into 16 bytes and the PIN into 4. The PIN is decoded only when the id
// succeeds, and false from either decode is false here.
bool rendezvousIdentity(const RendezvousOptions& options, unsigned char id[16], unsigned char pin[4]) {
    return Base58::decode(options.id, id, 16) && Base58::decode(options.pin, pin, 4);
}

int runRendezvousMode(const RendezvousOptions& options, const std::string& serial, bool tlsRecords, bool chunks,
                      const std::function<void(int fd)>& serve) {
    RendezvousRandom random;
    RendezvousClient::Context context;
    // rfind splits at the last colon, so "rv.local:7000" gives host "rv.local" and port "7000". A
    // service with no colon is refused with exit code 2, as is an id or PIN that does not decode.
    const size_t colon = options.service.rfind(':');
    if (colon == std::string::npos ||
        !rendezvousIdentity(options, context.ownId.data(), context.ownPin.data())) {
        std::fprintf(stderr, "qv-test-server: bad rendezvous options\n");
        return 2;
    }
    context.mode = 1;
    context.host = options.service.substr(0, colon);
    context.port = options.service.substr(colon + 1);
    context.serial = serial;
    context.onlyInterfaceAddress = options.address;
    // Maps --rendezvous-punch: answer clears punchOnEndpoints, punch clears answerPunches, and
    // both leaves the two set.
    context.punchOnEndpoints = options.punch != "answer";
    context.answerPunches = options.punch != "punch";
    context.random = &random;
    BlockingQueue<RendezvousPath> paths;
    // Client log lines go to stderr, so stdout carries only the result lines a harness matches.
    context.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    context.authorize = [](const Rendezvous::Value&, uint8_t status) {
        say("REGISTERED status=" + std::to_string(status));
    };
    // Called from the rendezvous thread; the queue hands each path over to the loop below on this
    // thread.
    context.connectionAvailable = [&paths](const RendezvousPath& path) {
        paths.append(std::make_unique<RendezvousPath>(path));
    };
    TimerService timers;  // the registration's pings
    timers.start();
    RendezvousClient client(&context, timers);
    std::thread rendezvous(&RendezvousClient::run, &client);
    // Collects the sockets of paths taken under --rendezvous-link-never; nothing in this function
    // closes them.
    std::vector<int> kept;  // sockets of paths whose link is never opened
    for (;;) {
        // A null result from take ends the loop and leads to the shutdown steps below.
        std::unique_ptr<RendezvousPath> path = paths.take();
        if (!path) break;
        say("PATH handOver=" + std::to_string(path->handOver ? 1 : 0) + " peer=" + text(path->peerAddress));
        if (options.linkNever) {
            say("LINK NEVER");
            kept.push_back(path->socket);
            continue;
        }
        serveOverLink(*path, tlsRecords, chunks, serve);
    }
    // Sets the stop flag and puts an end mark on the client's send queue before joining the thread
    // running RendezvousClient::run.
    context.flags.stop = true;
    context.txQueue.appendEndMark();
    rendezvous.join();
    return 0;
}
