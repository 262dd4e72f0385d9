/*
 * Zeroes both socket address structs, which the header does not initialize, in each new payload.
 */
#include "NexlumeRendezvousConnectionAvailablePayload.h"

#include <cstring>

NexlumeRendezvousConnectionAvailablePayload::NexlumeRendezvousConnectionAvailablePayload() {
    std::memset(&peerAddress, 0, sizeof(peerAddress));
    std::memset(&localAddress, 0, sizeof(localAddress));
}

