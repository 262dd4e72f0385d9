/*
 * Runs the eight close steps of a link's parts once each, in their fixed order.
 */
#include "link/LinkClose.h"

void LinkClose::run(Parts& parts) {
    parts.stopReading();
    parts.stopTimers();
    parts.shutTransport();
    parts.endTransmit();
    parts.joinThreads();
    parts.leaveLoop();
    parts.stopHandler();
    parts.freeBuffers();
}
