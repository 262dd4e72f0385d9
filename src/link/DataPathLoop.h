// DataPathLoop: one thread that serves the sockets of the USB data path through one epoll set: the driver
// channel and the plain server links. Each socket is registered with the object that reads it (a
// Client); the loop calls the client when its socket has input (edge-triggered: the client reads until the
// socket has nothing more, so nothing is left behind), and when a socket whose send stayed partial has
// room again (only while the client asked for it, so a finished send never wakes the loop).
//
// Ownership: owned by whoever owns the driver bridge and the connections; owns its thread, its epoll set
// and its wake-up descriptor, not the sockets nor the clients, nor the pool of large blocks that its clients
// share (blocks()), which its owner hands in and which outlives them.
// Threading: start()/stop() from the owner's thread (stop joins the thread); add/remove/watchWritable
// from any thread. remove() returns only when the loop is no longer inside that client's callbacks (at
// once when called on the loop thread), so the client may be deleted afterwards; a client removed on the
// loop thread that asked for its turn's end still gets it. Callbacks run on the
// loop thread only and must not wait for another thread that waits for the loop.
//
// Turns: the loop gives one socket a turn at a time, each turn bounded by its client (a TurnBudget made from
// the loop's rules(), charged with chargeTurn()), and between turns takes in what epoll reports. Who goes next,
// and when news is taken in, is its TurnScheduler's to say: the loop tells it what became ready (input, send
// room, a resume()), what each turn charged and which client asked to read on. The settings are its TurnRules.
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
#include "link/TurnRules.h"
#include "link/TurnScheduler.h"

struct epoll_event;
class LargeBlockPool;

class DataPathLoop : private TurnBudget::Waiters {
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

    // `blocks` (not owned, optional): the pool of large blocks the links and the driver bridge it reads share.
    explicit DataPathLoop(const TurnRules& rules = TurnRules{}, LargeBlockPool* blocks = nullptr)
        : rules_(rules), blocks_(blocks), scheduler_(rules) {}
    ~DataPathLoop() { stop(); }
    DataPathLoop(const DataPathLoop&) = delete;
    DataPathLoop& operator=(const DataPathLoop&) = delete;

    // Makes the epoll set and starts the thread; false (nothing started) when either fails.
    bool start();
    // Ends the thread and joins it; registered sockets stay the caller's. Idempotent.
    void stop();
    bool running() const { return running_.load(); }
    // The settings of the loop's turns; a client makes each turn's budget from them.
    const TurnRules& rules() const { return rules_; }
    // The large blocks the loop's clients take frames into and give them back to; null: none (the heap's).
    LargeBlockPool* blocks() const { return blocks_; }
    // A turn's budget of `limits` (rules().linkTurn or driverTurn) that also ends once a quiet socket waits
    // (loop thread; see TurnBudget and TurnRules::yieldLookEvery).
    TurnBudget turnBudget(const TurnBudget::Limits& limits) { return TurnBudget(limits, this, rules_.yieldLookEvery); }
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
    // The turn under way used `budget`: it counts as the share of the budget it used, and as quiet when the
    // budget was marked emptied (loop thread only, from the client's callback; the last call of a turn holds).
    void chargeTurn(const TurnBudget& budget);

private:
    void run();
    void wake();
    // Waits until the loop has finished the turn it is in (not on the loop thread).
    void awaitRoundEnd();
    // Takes in epoll's `count` events and the resumes asked since the last look (loop thread).
    void takeReady(const epoll_event* events, int count);
    // Asks epoll what became ready, waiting at most `timeoutMs` (-1: until something does), and takes it in;
    // false when epoll failed (loop thread).
    bool look(int timeoutMs);
    // Within a turn: takes in news and says whether a quiet socket other than the turn's own is ready.
    bool othersWaiting() override;
    // Gives the next turn (see Turns); false when no socket is ready (loop thread).
    bool serveNext();
    // Calls the clients that asked for the end of the turn just over (loop thread).
    void runRoundEnds();
    bool registered(Client* client);

    const TurnRules rules_;
    LargeBlockPool* const blocks_;  // not owned; may be null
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
    TurnScheduler<Client*> scheduler_;                // who has the next turn (see Turns)
    unsigned looksSinceForget_ = 0;                   // looks since the gone clients' counts were forgotten
    std::chrono::steady_clock::time_point lastLook_;  // when news was last taken in
    std::vector<Client*> roundEnders_;                // asked for onRoundEnd() in the turn under way
};
