/*
 * Deciphers each received datagram with the party's own key and drives the punch exchange through
 * the shared flags. The first PUNCH answered, or the first PUNCH_REPLY received, fixes peer_. A
 * later PUNCH_REPLY or LINK_CONFIRM from that same address completes the link and queues the end
 * mark. Outgoing datagrams go to the sink as plain bytes together with the key to encipher them.
 */
#include "discovery/RendezvousReceiver.h"

#include "discovery/RendezvousCrypto.h"

using namespace Rendezvous;

RendezvousReceiver::RendezvousReceiver(Setup setup, RendezvousFlags* flags, Sink* sink)
    : setup_(std::move(setup)), flags_(flags), sink_(sink) {}

void RendezvousReceiver::handle(const uint8_t* bytes, size_t length, const sockaddr_storage& source) {
    // Every other length is dropped before deciphering, so the fixed-offset reads stay inside 90
    // bytes.
    if (length != kSize) return;
    Datagram enciphered;
    std::copy(bytes, bytes + kSize, enciphered.begin());
    const Datagram d = decipher(enciphered, setup_.ownKey);
    // PEER_ENDPOINTS, PING_REPLY and WRONG_PIN count only when this is true.
    const bool fromService = sameAddress(source, setup_.serviceAddress);
    switch (typeOf(d)) {
        case PEER_ENDPOINTS:
            if (fromService) onPeerEndpoints(d);
            return;
        case PUNCH: return onPunch(d, source);
        case PUNCH_REPLY: return onPunchReply(d, source);
        case PING_REPLY:
            if (fromService) sink_->pingReplied();
            return;
        case LINK_CONFIRM: return onLinkConfirm(source);
        case WRONG_PIN:
            if (fromService) onWrongPin(d);
            return;
        default: return;
    }
}

void RendezvousReceiver::queueTo(const Datagram& plain, const sockaddr_storage& to, const Key& key) {
    auto item = std::make_unique<RendezvousOutgoing>();
    item->plain = plain;
    item->destination = to;
    item->key = key;
    sink_->queue(std::move(item));
}

void RendezvousReceiver::onPeerEndpoints(const Datagram& d) {
    if (!setup_.punchOnEndpoints) return;
    const Key peerKey = bytesAt<32>(d, At::key);
    // One PUNCH is built and queued to the second endpoint, then the first, enciphered with the
    // peer key carried in the datagram.
    const Datagram punchPlain = punch(setup_.tag, setup_.ownId, setup_.ownKey, setup_.serial);
    queueTo(punchPlain, socketAddressOf(endpointAt(d, At::secondEndpoint)), peerKey);
    queueTo(punchPlain, socketAddressOf(endpointAt(d, At::firstEndpoint)), peerKey);
}

bool RendezvousReceiver::fromRequestedPeer(const Datagram& d) const {
    // With no requested id, any peer is accepted (the server's case).
    return !setup_.requestedPeerId || bytesAt<16>(d, At::id) == *setup_.requestedPeerId;
}

void RendezvousReceiver::onPunch(const Datagram& d, const sockaddr_storage& source) {
    // Only the first accepted PUNCH is answered; the flag is set after its reply is queued.
    if (flags_->punchAnswered.load() || !setup_.answerPunches || !fromRequestedPeer(d)) return;
    peer_.address = source;
    peer_.id = bytesAt<16>(d, At::id);
    peer_.serial = bytesAt<37>(d, At::punchSerial);
    peer_.key = bytesAt<32>(d, At::punchKey);
    queueTo(punchReply(setup_.tag, setup_.ownId, peer_.serial, setup_.ownKey), source, peer_.key);
    flags_->punchAnswered = true;
}

void RendezvousReceiver::onPunchReply(const Datagram& d, const sockaddr_storage& source) {
    if (!fromRequestedPeer(d)) return;
    // Our answer to the peer's PUNCH came first, so this reply completes the link, but only from
    // that peer's address. In mode 0 this side waits for the peer to open it.
    if (flags_->punchAnswered.load()) {
        // Both sides answered each other's PUNCH (our answer may still be queued): the client waits.
        if (!sameAddress(source, peer_.address)) return;
        flags_->linkReceived = true;
        flags_->handOver = setup_.mode == 0;
        sink_->queueEndMark();
        return;
    }
    // The first contact is a reply to our own PUNCH: record the peer, take the opening side
    // (handOver false) and confirm with LINK_CONFIRM.
    flags_->linkReceived = true;
    peer_.address = source;
    peer_.id = bytesAt<16>(d, At::id);
    peer_.serial = bytesAt<37>(d, At::replySerial);
    peer_.key = bytesAt<32>(d, At::replyKey);
    flags_->punchAnswered = true;
    flags_->handOver = false;
    queueTo(linkConfirm(setup_.tag), source, peer_.key);
}

void RendezvousReceiver::onLinkConfirm(const sockaddr_storage& source) {
    // Counts only after we answered a PUNCH, before any reply arrived, and from that peer's
    // address; a second confirm is ignored.
    if (!flags_->punchAnswered.load() || flags_->linkReceived.load() || !sameAddress(source, peer_.address)) return;
    flags_->handOver = true;
    flags_->linkReceived = true;
    sink_->queueEndMark();
}

void RendezvousReceiver::onWrongPin(const Datagram& d) {
    const Id id = bytesAt<16>(d, At::id);
    const Pin pin = bytesAt<4>(d, At::pin);
    // Without both a requested id and a PIN, nothing is reported.
    if (!setup_.requestedPeerId || !setup_.requestedPeerPin) return;
    if (id != *setup_.requestedPeerId || pin != *setup_.requestedPeerPin) return;
    sink_->wrongPin(id, pin);
}
