// LinkKeepAlive: the keep-alive of one server link: the ping thread ("link-ping") pauses for the ping
// interval, closes the link when LinkLiveness says so (the server silent for the ping time-out, or reading
// nothing of a send that long, or its frame waiting that long for more memory than its share), and pings
// otherwise; the answer to the ping that went out becomes a latency sample (EVT_CONNECTION_LATENCY_STATISTIC)
// and counts as the server's life (an answer nobody asked for does not), and a server's own ping is answered.
//
// Ownership: owned by its Connection, which it pings through and asks for the close (not owned; it outlives
// the keep-alive). Owns the ping thread, which join() ends after requestStop().
// Threading: start() once, when the link is up; requestStop() and join() from the connection's close;
// queuePing, noteReceived and take from any thread (the times are guarded by their own mutexes, never held
// while a message is sent or an event posted).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/LinkLiveness.h"
#include "link/Message.h"

class Application;
class Connection;

class LinkKeepAlive {
public:
    // Reads the ping interval and time-out (seconds) of `application` (optional: 3 and 10 without one).
    LinkKeepAlive(Connection& link, Application* application);
    ~LinkKeepAlive();
    LinkKeepAlive(const LinkKeepAlive&) = delete;
    LinkKeepAlive& operator=(const LinkKeepAlive&) = delete;

    // Starts the ping thread; the first ping goes out before (queuePing), with the login.
    void start();
    // The ping thread stops at once, also in its pause. Any thread.
    void requestStop();
    // Joins the ping thread (after requestStop()); harmless when it never started.
    void join();
    // Queues a ping to the server and awaits its answer.
    void queuePing();
    // A message of the server arrived: the server is alive.
    void noteReceived();
    // A ping answer or a server's ping, read off the link or decoded by the protocol handler: a sample, or
    // answered. Ownership passes.
    void take(MessagePtr message);

private:
    using Clock = std::chrono::steady_clock;

    void serverPingThreadRoutine();
    // What the link's checks go by now.
    LinkLiveness::Facts facts();
    void logClose(LinkLiveness::Verdict verdict);
    void handleServerPingAck(MessagePtr message);
    void handleClientPingMsg(MessagePtr message);
    // Waits `duration` unless a stop comes first; true when stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds duration);

    Connection& link;  // not owned
    int pingInterval = 3;
    int pingTimeout = 10;
    std::atomic<bool> pingStop{false};
    std::mutex lastRxMutex;
    Clock::time_point lastRxTime;
    std::mutex pingSentMutex;
    Clock::time_point pingSentTime;
    bool pingAnswerAwaited = false;  // a ping went out and its answer has not come; under pingSentMutex
    std::mutex wakeMutex;  // the ping pause sleeps here; the stop wakes it
    std::condition_variable wakeCondition;
    std::thread pingThread;
};
