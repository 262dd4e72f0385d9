#include "link/LinkKeepAlive.h"

#include <algorithm>
#include <ctime>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/EventBus.h"
#include "link/MessageBuilder.h"

LinkKeepAlive::Timing LinkKeepAlive::configured(Application* application) {
    Timing timing;
    if (application) {
        timing.interval = application->configReadInt(SettingDefaults::pingInterval);
        timing.timeout = application->configReadInt(SettingDefaults::pingTimeout);
    }
    return timing;
}

LinkKeepAlive::LinkKeepAlive(Link& link, TimerService& timers, Timing timing)
    : link(link), pingInterval(timing.interval), pingTimeout(timing.timeout), lastRxTime(Clock::now()), timer(timers) {}

LinkKeepAlive::~LinkKeepAlive() { stop(); }

// The pause counts whole seconds in 8 bits: an interval beyond them pauses 255 s, and one below 1 (which
// would ping without pause) 1 s, as the configuration reads them (SettingRanges).
void LinkKeepAlive::start() {
    const int pauseSeconds = std::clamp(pingInterval, 1, 255);
    timer.every(std::chrono::seconds(pauseSeconds), [this] { return check(); });  // nothing once stopped
}

void LinkKeepAlive::stop() { timer.stop(); }

void LinkKeepAlive::noteReceived() {
    std::lock_guard<std::mutex> lock(lastRxMutex);
    lastRxTime = Clock::now();
}

void LinkKeepAlive::queuePing() {
    {
        std::lock_guard<std::mutex> lock(pingSentMutex);
        pingSentTime = Clock::now();
        pingAnswerAwaited = true;
    }
    link.tx(MessageBuilder::generateServerPingMsg());
}

// Each pause's end: checks the link (LinkLiveness), pings; the first ping went out with the login.
bool LinkKeepAlive::check() {
    const LinkLiveness::Verdict verdict = LinkLiveness::judge(facts(), Clock::now(), std::chrono::seconds(pingTimeout));
    if (verdict != LinkLiveness::Verdict::Alive) {
        logClose(verdict);
        link.requestClose();
        return false;
    }
    queuePing();
    return true;
}

LinkLiveness::Facts LinkKeepAlive::facts() {
    LinkLiveness::Facts facts;
    {
        // Bytes of a message still arriving count as life, like a whole message.
        std::lock_guard<std::mutex> lock(lastRxMutex);
        facts.heard = std::max(lastRxTime, link.flags().lastArrival());
    }
    facts.sending = link.flags().sendUnderWay(&facts.sendTook);
    facts.waitingForRoom = link.frameWait().waiting;
    facts.peerGone = facts.waitingForRoom && link.peerGone();
    return facts;
}

void LinkKeepAlive::logClose(LinkLiveness::Verdict verdict) {
    const unsigned id = unsigned(link.flags().connectionId);
    switch (verdict) {
        case LinkLiveness::Verdict::Silent:
            wxLogMessage("Server ping timeout, shutting down connection %u...", id);
            break;
        case LinkLiveness::Verdict::NotReading:
            wxLogMessage("Server reads nothing of what the client sends for %d s, shutting down connection %u...",
                         pingTimeout, id);
            break;
        case LinkLiveness::Verdict::PeerGone:
            wxLogMessage("Server's link ended while its frame waited for memory, shutting down connection %u...", id);
            break;
        case LinkLiveness::Verdict::Alive:
            break;
    }
}

void LinkKeepAlive::take(MessagePtr message) {
    if (message->type == MSG_SERVER_PING_ACK) return handleServerPingAck(std::move(message));
    if (message->type == MSG_CLIENT_PING) return handleClientPingMsg(std::move(message));
}

void LinkKeepAlive::handleServerPingAck(MessagePtr) {
    const Clock::time_point now = Clock::now();
    float latency;
    {
        // Only the answer to the ping that went out is a sample, and the server's life: answers nobody asked
        // for (a server can send them by the hundred thousand) are dropped here, not handed to the main
        // thread one by one, and keep no link alive.
        std::lock_guard<std::mutex> lock(pingSentMutex);
        if (!pingAnswerAwaited) return;
        pingAnswerAwaited = false;
        latency = std::chrono::duration<float, std::milli>(now - pingSentTime).count();
    }
    {
        std::lock_guard<std::mutex> lock(lastRxMutex);
        lastRxTime = now;
    }
    Bus::post<EVT_CONNECTION_LATENCY_STATISTIC>(
        ConnectionLatencyStatisticPayload(link.flags().connectionId, latency, link.getServerName()));
}

void LinkKeepAlive::handleClientPingMsg(MessagePtr) {
    link.tx(MessageBuilder::generateClientPingAckMsg(uint32_t(std::time(nullptr))));
}
