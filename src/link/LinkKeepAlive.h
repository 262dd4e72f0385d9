// LinkKeepAlive: the keep-alive of one server link: a timer of the program's timer service (a LinkTimer)
// comes every ping interval, closes the link when LinkLiveness says so (the server silent for the ping time-out,
// or reading nothing of a send that long, or gone while the link's frame waits for memory),
// and pings otherwise; the answer to the ping that went out becomes a latency sample
// (EVT_CONNECTION_LATENCY_STATISTIC) and counts as the server's life (an answer nobody asked for does not),
// and a server's own ping is answered.
//
// Ownership: owned by its link's connection, which it pings through and asks for the close through a small
// interface (Link; not owned, it outlives the keep-alive). Its timer is an entry of `timers` (not owned; it
// outlives the keep-alive); stop() cancels it, and the destructor does too.
// Threading: start() once, when the link is up; stop() from the connection's close, not from the timer's
// action: it returns once the timer's action has ended and will not run again. queuePing, noteReceived and
// take from any thread (the times are guarded by their own mutexes, never held while a message is sent or
// an event posted). The timer's action runs on the timer thread and only queues a ping or asks for the close.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include <wx/string.h>

#include "foundation/SettingDefaults.h"
#include "link/LinkFlags.h"
#include "link/LinkLiveness.h"
#include "link/LinkTimer.h"
#include "link/Message.h"
#include "link/SharedFrameBudget.h"

class Application;

class LinkKeepAlive {
public:
    // What the keep-alive needs of its link (any thread).
    class Link {
    public:
        virtual ~Link() = default;
        // Queues a ping or a ping answer for the server; ownership passes. False when it was dropped (the
        // sending has ended).
        virtual bool tx(MessagePtr message) = 0;
        // Asks for the link's close (it starts on the main thread).
        virtual void requestClose() = 0;
        // The link's id (log lines, samples), when bytes of an unfinished message last arrived, and the send
        // under way.
        virtual const LinkFlags& flags() const = 0;
        // How the link's frame stands with the frame budget.
        virtual SharedFrameBudget::Account::Wait frameWait() const = 0;
        // True once the server has closed or reset the link, or the sending to it has ended.
        virtual bool peerGone() const = 0;
        // The server's name, for the latency samples.
        virtual wxString getServerName() const = 0;
    };

    // The ping interval and the time-out, in seconds.
    struct Timing {
        int interval = int(SettingDefaults::pingInterval.defaultValue);
        int timeout = int(SettingDefaults::pingTimeout.defaultValue);
    };
    // The timing that `application` holds ("/Transport/PingInterval", "/Transport/PingTimeout", as the
    // configuration reads them: the period within 1 to 255, the time-out above it); the defaults without one.
    static Timing configured(Application* application);

    LinkKeepAlive(Link& link, TimerService& timers, Timing timing);
    LinkKeepAlive(Link& link, TimerService& timers, Application* application)
        : LinkKeepAlive(link, timers, configured(application)) {}
    ~LinkKeepAlive();
    LinkKeepAlive(const LinkKeepAlive&) = delete;
    LinkKeepAlive& operator=(const LinkKeepAlive&) = delete;

    // Starts the keep-alive's timer; the first ping goes out before (queuePing), with the login. Nothing
    // after stop().
    void start();
    // Cancels the timer, also in its pause; once it returns, the timer's action has ended and will not run
    // again. Any thread but the timer thread; harmless when it never started.
    void stop();
    // Queues a ping to the server and awaits its answer.
    void queuePing();
    // A message of the server arrived: the server is alive.
    void noteReceived();
    // A ping answer or a server's ping, read off the link or decoded by the protocol handler: a sample, or
    // answered. Ownership passes.
    void take(MessagePtr message);

private:
    using Clock = std::chrono::steady_clock;

    // The timer's action: checks the link (LinkLiveness) and pings; false (no more checks) once it asked for
    // the close.
    bool check();
    // What the link's checks go by now.
    LinkLiveness::Facts facts();
    void logClose(LinkLiveness::Verdict verdict);
    void handleServerPingAck(MessagePtr message);
    void handleClientPingMsg(MessagePtr message);

    Link& link;          // not owned
    int pingInterval = 3;
    int pingTimeout = 10;
    std::mutex lastRxMutex;
    Clock::time_point lastRxTime;
    std::mutex pingSentMutex;
    Clock::time_point pingSentTime;
    bool pingAnswerAwaited = false;  // a ping went out and its answer has not come; under pingSentMutex
    LinkTimer timer;  // the checks; after all they use
};
