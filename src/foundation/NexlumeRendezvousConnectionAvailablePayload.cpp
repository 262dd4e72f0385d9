#include "NexlumeRendezvousConnectionAvailablePayload.h"

#include <cstring>

NexlumeRendezvousConnectionAvailablePayload::NexlumeRendezvousConnectionAvailablePayload() {
    std::memset(&peerSocketAddress, 0, sizeof(peerSocketAddress));
    std::memset(&localSocketAddress, 0, sizeof(localSocketAddress));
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
    peerSocketAddress = other.peerSocketAddress;
    localSocketAddress = other.localSocketAddress;
    peerId = other.peerId;
    keyBlock1 = other.keyBlock1;
    keyBlock2 = other.keyBlock2;
    serverSerial = other.serverSerial;
    mode = other.mode;
}
