#include "link/LinkKeepAlive.h"

#include <algorithm>
#include <ctime>

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/EventBus.h"
#include "foundation/ThreadName.h"
#include "link/Connection.h"
#include "link/MessageBuilder.h"

LinkKeepAlive::LinkKeepAlive(Connection& link, Application* application) : link(link), lastRxTime(Clock::now()) {
    if (application) {
        pingInterval = application->configReadInt("/Transport/PingInterval", 3);
        pingTimeout = application->configReadInt("/Transport/PingTimeout", 10);
    }
}

LinkKeepAlive::~LinkKeepAlive() {
    requestStop();
    join();
}

void LinkKeepAlive::start() {
    pingThread = ThreadName::start(ThreadRole::LinkPing, &LinkKeepAlive::serverPingThreadRoutine, this);
}

void LinkKeepAlive::requestStop() {
    pingStop = true;
    std::lock_guard<std::mutex> lock(wakeMutex);
    wakeCondition.notify_all();
}

void LinkKeepAlive::join() {
    if (pingThread.joinable()) pingThread.join();
}

bool LinkKeepAlive::sleepUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(wakeMutex);
    return wakeCondition.wait_for(lock, duration, [&] { return pingStop.load(); });
}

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
    link.tx(Connection::generateServerPingMsg());
}

// Pauses, checks the server's silence, pings; the first ping went out with the login. The pause is one
// wait that a stop ends at once.
void LinkKeepAlive::serverPingThreadRoutine() {
    // The pause counts the low 8 bits of the interval; 0 would send without pause, so it means the default.
    int pauseSeconds = pingInterval & 0xFF;
    if (pauseSeconds == 0) pauseSeconds = 3;
    while (!pingStop) {
        if (sleepUnlessStopped(std::chrono::seconds(pauseSeconds))) return;
        long long silent;
        {
            // Bytes of a message still arriving count as life, like a whole message.
            std::lock_guard<std::mutex> lock(lastRxMutex);
            const Clock::time_point heard = std::max(lastRxTime, link.lastArrival());
            silent = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - heard).count();
        }
        if (silent >= pingTimeout) {
            wxLogMessage("Server ping timeout, shutting down connection %u...", unsigned(link.connectionId));
            link.requestClose();
            return;
        }
        queuePing();
    }
}

void LinkKeepAlive::take(MSG_HEADER* message) {
    if (message->type == MSG_SERVER_PING_ACK) return handleServerPingAck(message);
    if (message->type == MSG_CLIENT_PING) return handleClientPingMsg(message);
    Message::release(message);
}

void LinkKeepAlive::handleServerPingAck(MSG_HEADER* message) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(lastRxMutex);
        lastRxTime = now;
    }
    float latency;
    {
        // Only the answer to the ping that went out is a sample: answers nobody asked for (a server can
        // send them by the hundred thousand) are dropped here, not handed to the main thread one by one.
        std::lock_guard<std::mutex> lock(pingSentMutex);
        if (!pingAnswerAwaited) return Message::release(message);
        pingAnswerAwaited = false;
        latency = std::chrono::duration<float, std::milli>(now - pingSentTime).count();
    }
    Bus::post<EVT_CONNECTION_LATENCY_STATISTIC>(
        ConnectionLatencyStatisticPayload(link.connectionId, latency, link.getServerName()));
    Message::release(message);
}

void LinkKeepAlive::handleClientPingMsg(MSG_HEADER* message) {
    link.tx(MessageBuilder::generateClientPingAckMsg(uint32_t(std::time(nullptr))));
    Message::release(message);
}
