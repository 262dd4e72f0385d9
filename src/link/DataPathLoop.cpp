#include "link/DataPathLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>

#include "foundation/ThreadName.h"

namespace {
constexpr int kEventsPerRound = 64;
// While turns follow one another, epoll is asked for news at least this often, so a socket that becomes
// ready waits for the turn under way and at most this much more.
constexpr auto kLookEvery = std::chrono::microseconds(50);
// The work a turn counts (see Turns): a turn that used its whole budget, and the least any turn counts.
constexpr uint64_t kWholeTurn = 1024;
constexpr uint64_t kShortTurn = 16;
// A busy socket that is ready waits for at most this many quiet sockets' turns in a row (see Turns).
constexpr unsigned kQuietTurnsInARow = 16;
}

bool DataPathLoop::start() {
    if (running_) return true;
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;  // the wake-up descriptor
    if (epollFd_ < 0 || wakeFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
        if (epollFd_ >= 0) close(epollFd_);
        if (wakeFd_ >= 0) close(wakeFd_);
        epollFd_ = wakeFd_ = -1;
        return false;
    }
    stopping_ = false;
    running_ = true;
    try {
        thread_ = ThreadName::start(ThreadRole::DataPathLoop, &DataPathLoop::run, this);
    } catch (...) {
        running_ = false;
        close(epollFd_);
        close(wakeFd_);
        epollFd_ = wakeFd_ = -1;
        return false;
    }
    return true;
}

void DataPathLoop::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake();
    thread_.join();
    running_ = false;
    close(epollFd_);
    close(wakeFd_);
    epollFd_ = wakeFd_ = -1;
}

bool DataPathLoop::add(int fd, Client* client) {
    if (!running_ || fd < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.ptr = client;
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        clients_[fd] = client;
        registered_.insert(client);
    }
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0) return true;
    std::lock_guard<std::mutex> lock(clientsMutex_);
    clients_.erase(fd);
    registered_.erase(client);
    return false;
}

bool DataPathLoop::watchWritable(int fd, Client* client, bool on) {
    if (!running_ || fd < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (on ? EPOLLOUT : 0u);
    event.data.ptr = client;
    return epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void DataPathLoop::remove(int fd) {
    if (!running_ || fd < 0) return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        auto found = clients_.find(fd);
        if (found != clients_.end()) {
            Client* client = found->second;
            clients_.erase(found);
            registered_.erase(client);
            resumed_.erase(std::remove(resumed_.begin(), resumed_.end(), client), resumed_.end());
        }
    }
    if (!onLoopThread()) awaitRoundEnd();
}

void DataPathLoop::resume(Client* client) {
    if (onLoopThread() && client == turnClient_) turnResumedItself_ = true;  // it has more to read
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        if (!running_ || registered_.count(client) == 0) return;
        if (std::find(resumed_.begin(), resumed_.end(), client) != resumed_.end()) return;  // once a round
        resumed_.push_back(client);
    }
    // The loop looks at the resumed clients before it waits; only another thread must wake it.
    if (!onLoopThread()) wake();
}

bool DataPathLoop::registered(Client* client) {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return registered_.count(client) != 0;
}

void DataPathLoop::takeReady(const epoll_event* events, int count) {
    for (int i = 0; i < count; ++i) {
        auto* client = static_cast<Client*>(events[i].data.ptr);
        if (!client) {  // the wake-up descriptor
            uint64_t ignored;
            while (read(wakeFd_, &ignored, sizeof ignored) > 0) {
            }
            continue;
        }
        markReady(client, events[i].events);
    }
    std::vector<Client*> resumed;
    {
        // Also orders what a client set up before add() before its first call (epoll is no hand-over that a
        // race checker sees); uncontended, once a look.
        std::lock_guard<std::mutex> lock(clientsMutex_);
        resumed.swap(resumed_);
    }
    for (Client* client : resumed) markReady(client, EPOLLIN);
}

void DataPathLoop::markReady(Client* client, uint32_t events) {
    for (Ready& ready : ready_) {
        if (ready.client != client) continue;
        ready.events |= events;  // ready already: one turn for all of it
        return;
    }
    // Just ready: at most one whole turn below the least work of those waiting, so one with a little goes
    // first, but owed no more than that for the time it was idle.
    uint64_t least = startedWork_;
    for (const Ready& ready : ready_) least = std::min(least, served_[ready.client].work);
    uint64_t& work = served_[client].work;
    if (work + kWholeTurn < least) work = least - kWholeTurn;
    ready_.push_back(Ready{client, events});
}

std::vector<DataPathLoop::Ready>::iterator DataPathLoop::pickNext() {
    // The least work of each kind; among equals, the one whose last turn is longest past.
    auto quiet = ready_.end(), busy = ready_.end();
    const auto before = [this](const Served& a, std::vector<Ready>::iterator b) {
        const Served& other = served_[b->client];
        return a.work < other.work || (a.work == other.work && a.last < other.last);
    };
    for (auto it = ready_.begin(); it != ready_.end(); ++it) {
        const Served& served = served_[it->client];
        auto& best = served.busy ? busy : quiet;
        if (best == ready_.end() || before(served, best)) best = it;
    }
    if (busy == ready_.end()) {
        quietTurnsInARow_ = 0;  // none waits
        return quiet;
    }
    if (quiet == ready_.end() || quietTurnsInARow_ >= kQuietTurnsInARow) {
        quietTurnsInARow_ = 0;
        return busy;
    }
    ++quietTurnsInARow_;
    return quiet;
}

bool DataPathLoop::quietReady() {
    return std::any_of(ready_.begin(), ready_.end(), [this](const Ready& ready) { return !served_[ready.client].busy; });
}

bool DataPathLoop::serveNext() {
    while (!ready_.empty()) {
        const auto next = pickNext();
        const Ready turn = *next;
        ready_.erase(next);
        // A client removed meanwhile (by a call on this thread, or before its news was taken in) is not called.
        if (!registered(turn.client)) {
            served_.erase(turn.client);
            continue;
        }
        const uint64_t start = served_[turn.client].work;
        startedWork_ = start;
        turnWork_ = kShortTurn;
        turnClient_ = turn.client;
        turnLeftMore_ = turnResumedItself_ = false;
        if (turn.events & EPOLLOUT) turn.client->onWritable();
        if (turn.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) turn.client->onReadable();
        turnClient_ = nullptr;
        Served& served = served_[turn.client];
        const uint64_t charged = std::max(turnWork_, kShortTurn);
        served.work = start + charged;
        served.last = ++turnSequence_;
        served.busy = turnLeftMore_ || turnResumedItself_;
        // A busy socket counts at most as if its turn had begun at the least work of the busy ones waiting:
        // one that was quiet for long joins their rotation, whatever it did meanwhile.
        if (served.busy) {
            for (const Ready& ready : ready_) {
                const Served& other = served_[ready.client];
                if (other.busy) served.work = std::min(served.work, other.work + charged);
            }
        }
        return true;
    }
    return false;
}

void DataPathLoop::chargeTurn(const TurnBudget& budget) {
    turnWork_ = budget.used(kWholeTurn);
    turnLeftMore_ = !budget.emptied();
}

void DataPathLoop::atRoundEnd(Client* client) {
    if (std::find(roundEnders_.begin(), roundEnders_.end(), client) == roundEnders_.end())
        roundEnders_.push_back(client);
}

void DataPathLoop::runRoundEnds() {
    // A round-end send may hand on more (a FlushPending record), never ask for this round again: one pass.
    std::vector<Client*> enders;
    enders.swap(roundEnders_);
    for (Client* client : enders) client->onRoundEnd();
}

void DataPathLoop::wake() {
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
    }  // the counter is already non-zero: the loop wakes anyway
}

void DataPathLoop::awaitRoundEnd() {
    std::unique_lock<std::mutex> lock(roundMutex_);
    const uint64_t target = rounds_ + 1;
    lock.unlock();
    wake();
    lock.lock();
    roundEnded_.wait(lock, [&] { return rounds_ >= target || !running_; });
}

void DataPathLoop::run() {
    threadId_ = std::this_thread::get_id();
    epoll_event events[kEventsPerRound];
    auto lastLook = std::chrono::steady_clock::time_point();
    while (!stopping_) {
        // News is taken in before every turn, or every kLookEvery while quiet sockets' turns follow one
        // another closely: a socket that becomes ready during a busy socket's turn waits for that turn only.
        const auto now = std::chrono::steady_clock::now();
        if (ready_.empty() || now - lastLook >= kLookEvery || !quietReady()) {
            bool resumedWaiting;
            {
                std::lock_guard<std::mutex> lock(clientsMutex_);
                resumedWaiting = !resumed_.empty();
            }
            // With sockets waiting the loop only looks for news; otherwise it sleeps until some come.
            const int count = epoll_wait(epollFd_, events, kEventsPerRound, ready_.empty() && !resumedWaiting ? -1 : 0);
            if (count < 0 && errno != EINTR) break;
            takeReady(events, count < 0 ? 0 : count);
            lastLook = std::chrono::steady_clock::now();
        }
        if (!stopping_ && serveNext()) runRoundEnds();
        // Unregistered clients' counts go once in a while (a client may be removed from any thread).
        if (++turnsSincePurge_ >= 4096) {
            turnsSincePurge_ = 0;
            for (auto it = served_.begin(); it != served_.end();) it = registered(it->first) ? std::next(it) : served_.erase(it);
        }
        std::lock_guard<std::mutex> lock(roundMutex_);
        ++rounds_;
        roundEnded_.notify_all();
    }
    std::lock_guard<std::mutex> lock(roundMutex_);
    running_ = false;
    ++rounds_;
    roundEnded_.notify_all();
}
