// DataPathLoop: one thread that serves the sockets of the USB data path through one epoll set: the driver
// channel and the plain server links. Each socket is registered with the object that reads it (a
// Client); the loop calls the client when its socket has input (edge-triggered: the client reads until the
// socket has nothing more, so nothing is left behind), and when a socket whose send stayed partial has
// room again (only while the client asked for it, so a finished send never wakes the loop).
//
// Ownership: owned by whoever owns the driver bridge and the connections; owns its thread, its epoll set
// and its wake-up descriptor, not the sockets nor the clients.
// Threading: start()/stop() from the owner's thread (stop joins the thread); add/remove/watchWritable
// from any thread. remove() returns only when the loop is no longer inside that client's callbacks (at
// once when called on the loop thread), so the client may be deleted afterwards; a client removed on the
// loop thread that asked for its turn's end still gets it. Callbacks run on the
// loop thread only and must not wait for another thread that waits for the loop.
//
// Turns: the loop gives one socket a turn at a time, each turn bounded by its client (TurnBudget), and between
// turns takes in what epoll reports (before every busy socket's turn, and at least every few tens of microseconds
// between quiet ones). A socket is quiet while its last turn read it empty (the client charged the turn with
// TurnBudget::markEmptied(), or did not charge it and did not resume() itself), busy while its last turn left more
// to read (a spent budget, a reader that paused for room). Of the sockets that are ready, whatever made them ready
// (input, send room, a resume(), or several of them, which count once), a quiet one goes first: a link with the
// answer to a waiting request, or the driver with the next request, waits only for the turn under way, however many
// busy sockets are ready and however often it is served. Busy sockets have the turns that quiet ones leave, and one
// at least after every 16 quiet turns in a row while quiet ones keep coming. Within each kind, turns are shared by
// the work they do, not by their number: each client has a count of work, which grows after each of its turns by
// the share of its budget the turn used (chargeTurn(); a turn counts at least a short one), and the next turn goes
// to the one with the least work, among equals the one whose last turn is longest past. A socket that becomes ready
// starts at most one whole turn below the least work of the sockets waiting (or of the turn begun last), and one
// that turns busy counts at most as if its turn had begun at the least of the busy ones waiting: none banks more
// than a turn while idle, and one that was quiet long joins the busy ones' rotation instead of waiting for them to
// catch up. So busy sockets take their turns in rotation, and one that spent its turn (and resumed itself) waits
// behind every other ready socket.
// What a turn asked for at its end (atRoundEnd) comes right after that turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "link/TurnBudget.h"

struct epoll_event;

class DataPathLoop {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // The socket has input, or the peer hung up: read until it would block (loop thread).
        virtual void onReadable() = 0;
        // The socket has room again after a partial send (loop thread).
        virtual void onWritable() = 0;
        // The turn in which the client asked for it with atRoundEnd() is over (loop thread).
        virtual void onRoundEnd() {}
    };

    DataPathLoop() = default;
    ~DataPathLoop() { stop(); }
    DataPathLoop(const DataPathLoop&) = delete;
    DataPathLoop& operator=(const DataPathLoop&) = delete;

    // Makes the epoll set and starts the thread; false (nothing started) when either fails.
    bool start();
    // Ends the thread and joins it; registered sockets stay the caller's. Idempotent.
    void stop();
    bool running() const { return running_.load(); }
    // True on the loop's own thread.
    bool onLoopThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // Watches `fd` for input for `client` (not owned); false when the loop does not run or epoll refused.
    bool add(int fd, Client* client);
    // Also watches (or no longer watches) `fd` for send room.
    bool watchWritable(int fd, Client* client, bool on);
    // Stops watching `fd`; waits until the loop has left every callback of that socket's client, which is
    // called no more afterwards (not even for a resume() asked before).
    void remove(int fd);
    // Calls `client`'s onReadable() on the loop thread soon, in a turn of its own (see Turns), once however
    // often it was asked: a client that stopped reading its socket before it would block (an edge that will
    // not come again) reads on. Ignored when `client` is not registered.
    void resume(Client* client);
    // Calls `client`'s onRoundEnd() once the turn under way is over, once however often it was asked (loop
    // thread only): what one turn's reads hand to one socket goes out in one send.
    void atRoundEnd(Client* client);
    // The turn under way used `budget`: it counts as the share of the budget it used (loop thread only,
    // from the client's callback; the last call of a turn holds).
    void chargeTurn(const TurnBudget& budget);

private:
    void run();
    void wake();
    // Waits until the loop has finished the turn it is in (not on the loop thread).
    void awaitRoundEnd();
    // A socket that is ready: what epoll reported for it (EPOLLIN also for a resume).
    struct Ready {
        Client* client;
        uint32_t events;
    };
    // A client's count of work (see Turns), when it had its last turn (a sequence number of turns), and
    // whether that turn left more to read (busy; quiet otherwise).
    struct Served {
        uint64_t work = 0;
        uint64_t last = 0;
        bool busy = false;
    };
    // Takes in epoll's `count` events and the resumes asked since the last look (loop thread).
    void takeReady(const epoll_event* events, int count);
    void markReady(Client* client, uint32_t events);
    // The ready socket whose turn is next (see Turns); ready_ must not be empty (loop thread).
    std::vector<Ready>::iterator pickNext();
    // True when a quiet socket is ready (see Turns; loop thread).
    bool quietReady();
    // Gives the next turn (see Turns); false when no socket is ready (loop thread).
    bool serveNext();
    // Calls the clients that asked for the end of the turn just over (loop thread).
    void runRoundEnds();
    bool registered(Client* client);

    int epollFd_ = -1;
    int wakeFd_ = -1;  // an eventfd: wakes the loop for stop() and awaitRoundEnd()
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
    std::mutex roundMutex_;
    std::condition_variable roundEnded_;
    uint64_t rounds_ = 0;  // turns (and looks without one) finished; guarded by roundMutex_
    std::mutex clientsMutex_;  // guards the three below; never held while a client is called
    std::unordered_map<int, Client*> clients_;  // by socket
    std::unordered_set<Client*> registered_;    // the clients of clients_
    std::vector<Client*> resumed_;              // asked to read on, each once, not yet taken in
    // Loop thread only:
    std::vector<Ready> ready_;                        // sockets waiting for a turn
    std::unordered_map<Client*, Served> served_;      // each client's count of work (see Turns)
    uint64_t startedWork_ = 0;                        // the count of the client whose turn began last, then
    uint64_t turnSequence_ = 0;
    uint64_t turnWork_ = 0;                           // what the turn under way counts (chargeTurn)
    Client* turnClient_ = nullptr;                    // whose turn is under way
    bool turnLeftMore_ = false;                       // its client charged it with more left to read
    bool turnResumedItself_ = false;                  // its client asked to read on (resume)
    unsigned quietTurnsInARow_ = 0;                   // quiet sockets' turns given while a busy one waited
    unsigned turnsSincePurge_ = 0;
    std::vector<Client*> roundEnders_;                // asked for onRoundEnd() in the turn under way
};
