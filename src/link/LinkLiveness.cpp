/*
 * Checks PeerGone, then Silent, then NotReading; the first that holds is returned, otherwise
 * Alive.
 */
#include "link/LinkLiveness.h"

LinkLiveness::Verdict LinkLiveness::judge(const Facts& facts, Clock::time_point now, std::chrono::seconds timeout) {
    // Reaching the timeout counts as over: heard 10 s ago with a 10 s timeout is Silent.
    const auto over = [&](Clock::time_point since) { return now - since >= timeout; };
    if (facts.waitingForRoom && facts.peerGone) return Verdict::PeerGone;
    if (!facts.waitingForRoom && over(facts.heard)) return Verdict::Silent;
    if (facts.sending && over(facts.sendTook)) return Verdict::NotReading;
    return Verdict::Alive;
}
