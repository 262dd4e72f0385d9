// RendezvousReceiver: what one registered party does with each datagram it receives (the receive side of
// the rendezvous protocol), without I/O, so tests and the fuzzer feed it bytes directly.
//
// It deciphers a 90-byte datagram with the party's own key and acts on its type: PEER_ENDPOINTS queues a
// PUNCH to each endpoint, a PUNCH is answered once with PUNCH_REPLY, a PUNCH_REPLY or LINK_CONFIRM marks
// the path as received and settles who opens the peer link (`handOver`), PING_REPLY refreshes the
// liveness time, WRONG_PIN is reported. Everything else, and every datagram of another size, is dropped.
// Checks on what counts: service datagrams only from the service's address; WRONG_PIN only naming the
// requested id and PIN; PUNCH and PUNCH_REPLY only from the requested peer's id (when one was requested);
// LINK_CONFIRM only from the peer whose PUNCH was answered.
//
// Ownership: datagrams to send leave through the Sink as owned items. Threading: handle() on the receive
// thread only; the flags are shared with the transmit, ping and rendezvous threads (atomics).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discovery/RendezvousDatagram.h"

// One datagram waiting to be enciphered with `key` and sent to `destination`.
struct RendezvousOutgoing {
    Rendezvous::Datagram plain{};
    sockaddr_storage destination{};
    Rendezvous::Key key{};
};

// The state flags of one registration.
struct RendezvousFlags {
    std::atomic<bool> stop{false};          // the owner ends the attempt
    std::atomic<bool> lost{false};          // the registration failed
    std::atomic<bool> linkSent{false};      // a PUNCH_REPLY or LINK_CONFIRM left
    std::atomic<bool> linkReceived{false};  // a PUNCH_REPLY or LINK_CONFIRM arrived
    std::atomic<bool> punchAnswered{false};
    std::atomic<bool> handOver{false};      // true: this side waits for the peer to open the link
    bool linked() const { return linkSent.load() && linkReceived.load(); }
};

class RendezvousReceiver {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void queue(std::unique_ptr<RendezvousOutgoing> item) = 0;
        virtual void queueEndMark() = 0;
        virtual void wrongPin(const Rendezvous::Id& peerId, const Rendezvous::Pin& peerPin) = 0;
        virtual void pingReplied() = 0;
    };

    struct Setup {
        Rendezvous::Id ownId{};
        Rendezvous::Key ownKey{};
        Rendezvous::Tag tag{};
        uint8_t mode = 0;
        std::string serial;                              // our serial text, put into PUNCH
        sockaddr_storage serviceAddress{};
        std::optional<Rendezvous::Id> requestedPeerId;   // the client's peer; the server takes any
        std::optional<Rendezvous::Pin> requestedPeerPin;
        // How this party takes part in the punch exchange (a client does both; test peers may hold back
        // one side to steer who opens the link).
        bool punchOnEndpoints = true;
        bool answerPunches = true;
    };

    // The peer that answered, valid once both link flags are set.
    struct Peer {
        sockaddr_storage address{};
        Rendezvous::Id id{};
        Rendezvous::SerialField serial{};
        Rendezvous::Key key{};
    };

    // `flags` and `sink` are not owned and outlive the receiver.
    RendezvousReceiver(Setup setup, RendezvousFlags* flags, Sink* sink);

    // Handles one received datagram of `length` bytes from `source`.
    void handle(const uint8_t* bytes, size_t length, const sockaddr_storage& source);

    const Peer& peer() const { return peer_; }
    const Setup& setup() const { return setup_; }

private:
    void onPeerEndpoints(const Rendezvous::Datagram& d);
    void onPunch(const Rendezvous::Datagram& d, const sockaddr_storage& source);
    void onPunchReply(const Rendezvous::Datagram& d, const sockaddr_storage& source);
    void onLinkConfirm(const sockaddr_storage& source);
    void onWrongPin(const Rendezvous::Datagram& d);
    bool fromRequestedPeer(const Rendezvous::Datagram& d) const;
    void queueTo(const Rendezvous::Datagram& plain, const sockaddr_storage& to, const Rendezvous::Key& key);

    Setup setup_;
    RendezvousFlags* flags_;
    Sink* sink_;
    Peer peer_;
};
