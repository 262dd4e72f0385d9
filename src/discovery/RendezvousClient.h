// RendezvousClient: one party's side of the rendezvous protocol over UDP (the I/O around
// RendezvousReceiver). run() registers with the rendezvous service under the party's id and PIN, keeps the
// registration alive with PINGs, and, once a PUNCH exchange made a path that works both ways, hands the
// UDP socket with both endpoints and the keys to its owner (`connectionAvailable`).
//
// Registration cycle: a new X25519 pair; for each IPv4 interface address other than 127.0.0.1 (at most 8)
// a UDP socket bound to it; KEY_OFFER / KEY_REPLY, then REGISTER / REGISTER_REPLY to each resolved
// address of the service (1-s receive limit). Registered: the transmit and receive threads run, and the
// pings come from a timer (every pingInterval seconds; a service not heard for one and a half intervals
// loses the registration), until the path is made, the registration is lost, or `stop` is set. Not
// registered: wait 10 s (kRetryDelay, a timer), retry.
//
// Ownership: the owner builds the Context, keeps it alive until run() returned, and sets flags.stop (and
// appends an end mark to txQueue) to end it. The socket handed to connectionAvailable belongs to the
// callee; every other socket is closed here. The timers (not owned) outlive the client.
// Threading: run() on one thread of the owner's; it runs two threads of its own and a timer while
// registered, and ends them. Callbacks: connected, connectionAvailable, disconnected, authorize and log on
// run()'s thread; wrongPin on the receive thread. They must return quickly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "discovery/RendezvousCrypto.h"
#include "discovery/RendezvousDatagram.h"
#include "discovery/RendezvousReceiver.h"
#include "foundation/BlockingQueue.h"
#include "foundation/TimerService.h"

class RendezvousRandom;

// A peer path ready for the peer link.
struct RendezvousPath {
    int socket = -1;
    sockaddr_storage peerAddress{};
    sockaddr_storage localAddress{};
    Rendezvous::Id peerId{};
    std::string peerSerial;        // the serial field of the peer's datagram, whole (NUL-padded)
    Rendezvous::Key ownKey{};
    Rendezvous::Key peerKey{};
    bool handOver = false;         // true: this side waits for the peer to open the link
};

class RendezvousClient {
public:
    struct Context {
        // Set by the owner before run().
        uint8_t mode = 0;                  // 0 for the client; servers register with another value
        uint8_t pingInterval = 10;         // seconds
        Rendezvous::Id ownId{};
        Rendezvous::Pin ownPin{};
        Rendezvous::Value registrationValue{};
        std::string host;                  // the service, at most 254 bytes
        std::string port;                  // its UDP port text, at most 8 bytes
        std::string serial = "client";     // our serial text in PUNCH
        std::optional<Rendezvous::Id> peerId;   // the peer this party asks for (PEER_REQUEST)
        std::optional<Rendezvous::Pin> peerPin;
        std::string onlyInterfaceAddress;  // empty: every interface address; else only this one
        bool punchOnEndpoints = true;      // see RendezvousReceiver::Setup
        bool answerPunches = true;
        RendezvousRandom* random = nullptr;  // not owned
        std::function<void(const std::string&)> log;
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void(const Rendezvous::Id&, const Rendezvous::Pin&)> wrongPin;
        std::function<void(const Rendezvous::Value&, uint8_t status)> authorize;
        std::function<void(const RendezvousPath&)> connectionAvailable;

        // Shared with the threads.
        RendezvousFlags flags;
        BlockingQueue<RendezvousOutgoing> txQueue;
    };

    static constexpr std::chrono::seconds kRetryDelay{10};  // from a failed registration to the next
    static constexpr size_t kMaxHost = 254;
    static constexpr size_t kMaxPort = 8;
    static constexpr size_t kMaxInterfaces = 8;

    // `context` is not owned and outlives run(); the pings are timers of `timers`.
    RendezvousClient(Context* context, TimerService& timers);

    // Runs registration cycles until flags.stop. Returns when every thread of it has ended.
    void run();

    // Queues a datagram to the registered service, enciphered with the service key (for `connected`).
    void queueToService(const Rendezvous::Datagram& plain);
    // Queues the PEER_REQUEST for the context's peer (does nothing without one).
    void queuePeerRequest();

private:
    class ThreadSink;
    // One cycle: true when registered (socket_, serviceAddress_, ownKey_, tag_ set).
    bool registerCycle();
    int registerOn(int socket, const sockaddr_storage& service, const Rendezvous::Datagram& offer,
                    Rendezvous::KeyPair* pair);
    void runRegistration();
    void transmitLoop();
    void receiveLoop(RendezvousReceiver* receiver);
    // One ping period's end (the timer thread): pings the service and checks that it was heard lately;
    // false once the registration has ended or is lost.
    bool ping();
    void waitBeforeRetry();
    void log(const char* format, ...);
    int64_t nowSeconds() const;

    Context* context_;
    TimerService& timers_;
    int socket_ = -1;
    sockaddr_storage serviceAddress_{};
    Rendezvous::Key ownKey_{};
    Rendezvous::Tag tag_{};
    std::atomic<int64_t> lastSeen_{0};
    bool reportedNoInterface_ = false;
};
