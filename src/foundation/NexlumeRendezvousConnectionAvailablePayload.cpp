#include "NexlumeRendezvousConnectionAvailablePayload.h"

#include <cstring>

NexlumeRendezvousConnectionAvailablePayload::NexlumeRendezvousConnectionAvailablePayload() {
    std::memset(&peerAddress, 0, sizeof(peerAddress));
    std::memset(&localAddress, 0, sizeof(localAddress));
}

NexlumeRendezvousConnectionAvailablePayload::NexlumeRendezvousConnectionAvailablePayload(
    const NexlumeRendezvousConnectionAvailablePayload& other)
    : NexlumeRendezvousConnectionAvailablePayload() {
    copyIn(other);
}

NexlumeRendezvousConnectionAvailablePayload& NexlumeRendezvousConnectionAvailablePayload::operator=(
    const NexlumeRendezvousConnectionAvailablePayload& other) {
    copyIn(other);
    return *this;
}

void NexlumeRendezvousConnectionAvailablePayload::copyIn(const NexlumeRendezvousConnectionAvailablePayload& other) {
    socket = other.socket;
    peerAddress = other.peerAddress;
    localAddress = other.localAddress;
    peerId = other.peerId;
    ownKey = other.ownKey;
    peerKey = other.peerKey;
    serial = other.serial;
    handOver = other.handOver;
}
