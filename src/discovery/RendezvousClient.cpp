/*
 * Runs one rendezvous client's cycle on the caller's thread. registerCycle makes a key pair and
 * offers it to the rendezvous service from each non-loopback IPv4 interface, keeping the first
 * socket the service registers. runRegistration then runs a transmit thread fed by txQueue, a
 * receive thread that hands datagrams to a RendezvousReceiver, and a ping timer. These run until a
 * link is made, the registration is lost or a stop is requested. A link is handed on as a
 * RendezvousPath with its socket; otherwise the socket is closed. After a failed cycle,
 * waitBeforeRetry blocks on the queue for an end mark.
 */
#include "discovery/RendezvousClient.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "discovery/RendezvousCrypto.h"
#include "discovery/RendezvousRandom.h"
#include "foundation/ThreadName.h"

using namespace Rendezvous;

namespace {

// Sends one enciphered (or, for KEY_OFFER, plain) datagram; true when all 90 bytes left.
bool sendDatagram(int socket, const Datagram& bytes, const sockaddr_storage& to) {
    // The address length must match the family of the destination for sendto to accept it.
    const socklen_t length = to.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return sendto(socket, bytes.data(), kSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), length) ==
           ssize_t(kSize);
}

// Receives one datagram (at most 90 bytes read); returns the length, or -1 with errno.
ssize_t receiveDatagram(int socket, Datagram* out, sockaddr_storage* from) {
    socklen_t length = sizeof *from;
    // A shorter datagram returns its real length, which callers compare with kSize to drop it. A
    // longer one is cut to kSize bytes and returns kSize.
    return recvfrom(socket, out->data(), kSize, 0, reinterpret_cast<sockaddr*>(from), &length);
}

std::vector<sockaddr_in> interfaceAddresses(const std::string& only) {
    std::vector<sockaddr_in> kept;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return kept;
    // At most kMaxInterfaces addresses are kept, in the order getifaddrs lists them. Entries
    // without an address, and entries that are not IPv4, are skipped.
    for (ifaddrs* entry = list; entry && kept.size() < RendezvousClient::kMaxInterfaces; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (address->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) continue;
        // When onlyInterfaceAddress is set, only the interface whose dotted text equals it exactly
        // is kept.
        if (!only.empty()) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            if (only != text) continue;
        }
        kept.push_back(*address);
    }
    freeifaddrs(list);
    return kept;
}

int boundSocket(sockaddr_in address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free port on that interface address.
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // The one-second receive time-out bounds each wait in registerOn and each turn of receiveLoop,
    // so receiveLoop checks the stop flag at least once a second.
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

sockaddr_storage localAddressOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

}  // namespace

// Carries the receiver's output into the context's queue and callbacks.
class RendezvousClient::ThreadSink : public RendezvousReceiver::Sink {
public:
    explicit ThreadSink(RendezvousClient* client) : client_(client) {}
    void queue(std::unique_ptr<RendezvousOutgoing> item) override { client_->context_->txQueue.append(std::move(item)); }
    void queueEndMark() override { client_->context_->txQueue.appendEndMark(); }
    void wrongPin(const Id& id, const Pin& pin) override {
        if (client_->context_->wrongPin) client_->context_->wrongPin(id, pin);
    }
    // A ping reply refreshes lastSeen_, which ping() compares with one and a half ping intervals.
    void pingReplied() override { client_->lastSeen_ = client_->nowSeconds(); }

private:
    RendezvousClient* client_;
};

RendezvousClient::RendezvousClient(Context* context, TimerService& timers) : context_(context), timers_(timers) {}

int64_t RendezvousClient::nowSeconds() const {
    // The steady clock is used and only differences are taken, so changes to the wall clock do not
    // affect the loss check.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RendezvousClient::log(const char* format, ...) {
    if (!context_->log) return;
    // Lines longer than 1023 bytes are cut by vsnprintf.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    context_->log(line);
}

void RendezvousClient::run() {
    socket_ = -1;
    RendezvousFlags& flags = context_->flags;
    // After a registration ends, a new cycle starts at once; only a failed cycle waits first.
    while (!flags.stop.load()) {
        if (registerCycle()) {
            runRegistration();
            continue;
        }
        waitBeforeRetry();
    }
}

// Waits for the retry time (a timer) or the owner's stop, whichever comes first: each appends an end mark to
// the send queue, which no other item reaches while no registration runs. None after a lost registration.
void RendezvousClient::waitBeforeRetry() {
    const RendezvousFlags& flags = context_->flags;
    if (flags.stop.load() || flags.lost.load()) return;
    TimerService::Timer retry = timers_.once(kRetryDelay, [this] { context_->txQueue.appendEndMark(); });
    context_->txQueue.take();
    // The timer is cancelled so that, when it has not fired yet, it cannot put a mark into the
    // next registration's queue.
    retry.cancel();
    context_->txQueue.clear();  // the other end mark, when both came (the stop stays in flags.stop)
}

bool RendezvousClient::registerCycle() {
    KeyPair pair;
    KeyPair::Stage failed = KeyPair::Stage::None;
    // A fresh key pair is made each cycle. The failed stage only chooses the log message.
    const int result = pair.generate(context_->random, &failed);
    if (result != 0) {
        if (failed == KeyPair::Stage::Group) log("Error %d loading 22219 group", result);
        else if (failed == KeyPair::Stage::Generate) log("Error %d generating public key", result);
        else log("Error %d writing public key", result);
        return false;
    }
    const Datagram offer = keyOffer(pair.publicKey());
    const std::vector<sockaddr_in> interfaces = interfaceAddresses(context_->onlyInterfaceAddress);
    // The message is logged once for each client, not once per cycle.
    if (interfaces.empty() && !reportedNoInterface_) {
        log("Nexlume: no IPv4 interface address other than 127.0.0.1 to register from");
        reportedNoInterface_ = true;
    }
    for (const sockaddr_in& address : interfaces) {
        // The stop flag is checked before each interface, so a stop ends the cycle without trying
        // the remaining interfaces.
        if (context_->flags.stop.load()) return false;
        const int fd = boundSocket(address);
        if (fd < 0) continue;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* resolved = nullptr;
        // The host is resolved again for each interface, IPv4 only, to match the family of the
        // bound socket.
        if (getaddrinfo(context_->host.c_str(), context_->port.c_str(), &hints, &resolved) != 0 || !resolved) {
            close(fd);
            continue;
        }
        bool registered = false;
        bool answered = false;
        // Addresses are tried until one answers. An answer with status 0 ends the search on this
        // interface without a registration, and the socket is then closed.
        for (addrinfo* entry = resolved; entry && !answered; entry = entry->ai_next) {
            sockaddr_storage service{};
            std::memcpy(&service, entry->ai_addr, std::min<size_t>(entry->ai_addrlen, sizeof service));
            int status = registerOn(fd, service, offer, &pair);
            answered = status >= 0;
            registered = status > 0;
        }
        freeaddrinfo(resolved);
        if (registered) {
            // The registered socket stays open; it is closed or handed on when runRegistration
            // ends.
            socket_ = fd;
            return true;
        }
        close(fd);
    }
    return false;
}

// -1: no usable answer (next address); 0: answered with status 0; 1: registered.
int RendezvousClient::registerOn(int fd, const sockaddr_storage& serviceIn, const Datagram& offer, KeyPair* pair) {
    // The address is copied because receiveDatagram overwrites it with the reply's source, and
    // that source becomes serviceAddress_ on success.
    sockaddr_storage service = serviceIn;
    if (!sendDatagram(fd, offer, service)) return -1;
    Datagram reply{};
    // The key reply comes in plain text. Its key field completes the shared secret, and its tag
    // goes into the register request and every later request.
    if (receiveDatagram(fd, &reply, &service) != ssize_t(kSize) || typeOf(reply) != KEY_REPLY) return -1;
    Key key{};
    if (pair->sharedSecret(bytesAt<32>(reply, At::key), context_->random, &key) != 0) return -1;
    const Tag tag = tagOf(reply);
    const Datagram request = registerRequest(tag, context_->ownId, context_->ownPin, context_->registrationValue,
                                             context_->mode, endpointOf(localAddressOf(fd)));
    if (!sendDatagram(fd, encipher(request, key), service)) return -1;
    Datagram answer{};
    if (receiveDatagram(fd, &answer, &service) != ssize_t(kSize)) return -1;
    answer = decipher(answer, key);
    if (typeOf(answer) != REGISTER_REPLY) return -1;
    const uint8_t status = answer[At::replyStatus];
    // Only a non-zero status stores the value, the address, the key and the tag. authorize is
    // called either way; on status 0 it gets the earlier registrationValue.
    if (status != 0) {
        context_->registrationValue = bytesAt<4>(answer, At::replyValue);
        serviceAddress_ = service;
        ownKey_ = key;
        tag_ = tag;
    }
    if (context_->authorize) context_->authorize(context_->registrationValue, status);
    return status != 0 ? 1 : 0;
}

void RendezvousClient::queueToService(const Datagram& plain) {
    auto item = std::make_unique<RendezvousOutgoing>();
    // Each item carries its own key and destination, and the transmit loop enciphers it when it is
    // sent.
    item->plain = plain;
    item->destination = serviceAddress_;
    item->key = ownKey_;
    context_->txQueue.append(std::move(item));
}

void RendezvousClient::queuePeerRequest() {
    // Nothing is sent unless the owner gave both a peer id and a PIN.
    if (context_->peerId && context_->peerPin) queueToService(peerRequest(tag_, *context_->peerId, *context_->peerPin));
}

void RendezvousClient::runRegistration() {
    RendezvousFlags& flags = context_->flags;
    // These flags are reset before the threads start, so the state of an earlier registration
    // cannot end this one at once. The stop flag is left as it is.
    flags.lost = false;
    flags.linkSent = false;
    flags.linkReceived = false;
    flags.punchAnswered = false;
    flags.handOver = false;
    // lastSeen_ starts now, so the time spent registering does not count against the first pings.
    lastSeen_ = nowSeconds();
    if (context_->connected) context_->connected();

    RendezvousReceiver::Setup setup;
    setup.ownId = context_->ownId;
    setup.ownKey = ownKey_;
    setup.tag = tag_;
    setup.mode = context_->mode;
    setup.serial = context_->serial;
    setup.serviceAddress = serviceAddress_;
    setup.requestedPeerId = context_->peerId;
    setup.requestedPeerPin = context_->peerPin;
    setup.punchOnEndpoints = context_->punchOnEndpoints;
    setup.answerPunches = context_->answerPunches;
    ThreadSink sink(this);
    // The receiver lives in this frame; both threads are joined before it goes out of scope.
    RendezvousReceiver receiver(setup, &flags, &sink);

    std::thread transmit = ThreadName::start(ThreadRole::RendezvousTransmit, &RendezvousClient::transmitLoop, this);
    std::thread receive = ThreadName::start(ThreadRole::RendezvousReceive, &RendezvousClient::receiveLoop, this, &receiver);
    TimerService::Timer pinger = timers_.every(std::chrono::seconds(context_->pingInterval), [this] { return ping(); });
    // The order matters. The receive thread ends first, and the pinger is then cancelled so no
    // more pings are queued. An end mark then wakes the transmit thread if it is blocked in take.
    // Finally clear drops whatever is left, so the next registration starts with an empty queue.
    receive.join();
    pinger.cancel();
    context_->txQueue.appendEndMark();
    transmit.join();
    context_->txQueue.clear();

    // On a link, the socket passes to connectionAvailable; when that callback is absent, the
    // socket is closed here.
    if (flags.linked()) {
        const RendezvousReceiver::Peer& peer = receiver.peer();
        RendezvousPath path;
        path.socket = socket_;
        path.peerAddress = peer.address;
        path.localAddress = localAddressOf(socket_);
        path.peerId = peer.id;
        path.peerSerial.assign(peer.serial.begin(), peer.serial.end());
        path.ownKey = ownKey_;
        path.peerKey = peer.key;
        path.handOver = flags.handOver.load();
        if (context_->connectionAvailable) context_->connectionAvailable(path);
        else close(socket_);
    } else {
        shutdown(socket_, SHUT_RDWR);
        close(socket_);
    }
    socket_ = -1;
    flags.linkSent = false;
    flags.linkReceived = false;
    flags.punchAnswered = false;
    flags.handOver = false;
    // The session key is wiped once the path holds its own copy.
    ownKey_.fill(0);
    if (context_->disconnected) context_->disconnected();
}

void RendezvousClient::transmitLoop() {
    RendezvousFlags& flags = context_->flags;
    // The loop stops once linked, so later traffic belongs to whoever took the path. A null item
    // is an end mark.
    while (!flags.stop.load() && !flags.lost.load() && !flags.linked()) {
        std::unique_ptr<RendezvousOutgoing> item = context_->txQueue.take();
        if (!item) return;
        if (!sendDatagram(socket_, encipher(item->plain, item->key), item->destination)) {
            flags.lost = true;
            return;
        }
        const Type type = typeOf(item->plain);
        // A sent PUNCH_REPLY or LINK_CONFIRM sets linkSent.
        if (type == PUNCH_REPLY || type == LINK_CONFIRM) flags.linkSent = true;
    }
}

void RendezvousClient::receiveLoop(RendezvousReceiver* receiver) {
    RendezvousFlags& flags = context_->flags;
    if (flags.stop.load()) return;
    while (!flags.lost.load() && !flags.linked()) {
        Datagram bytes{};
        sockaddr_storage source{};
        const ssize_t length = receiveDatagram(socket_, &bytes, &source);
        // Time-outs and interrupts are ordinary turns; any other receive error marks the
        // registration lost. Datagrams of any length other than kSize are dropped.
        if (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) flags.lost = true;
        if (length == ssize_t(kSize)) receiver->handle(bytes.data(), kSize, source);
        if (flags.stop.load()) return;
    }
}

bool RendezvousClient::ping() {
    const RendezvousFlags& flags = context_->flags;
    if (flags.stop.load() || flags.lost.load() || flags.linked()) return false;
    queueToService(Rendezvous::ping(tag_));
    // For example, with pingInterval 10 the registration is marked lost once no reply has come for
    // 15 s (10 * 3 / 2 in integers).
    if (nowSeconds() - lastSeen_.load() >= context_->pingInterval * 3 / 2) context_->flags.lost = true;
    return !context_->flags.lost.load();
}
