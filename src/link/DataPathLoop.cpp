#include "link/DataPathLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "foundation/ThreadName.h"

namespace {
constexpr int kEventsPerRound = 64;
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
    if (onLoopThread()) scheduler_.readsOn(client);  // its own turn's: it has more to read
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
        scheduler_.ready(client, events[i].events);
    }
    std::vector<Client*> resumed;
    {
        // Also orders what a client set up before add() before its first call (epoll is no hand-over that a
        // race checker sees); uncontended, once a look.
        std::lock_guard<std::mutex> lock(clientsMutex_);
        resumed.swap(resumed_);
    }
    for (Client* client : resumed) scheduler_.ready(client, EPOLLIN);
}

bool DataPathLoop::serveNext() {
    TurnScheduler<Client*>::Turn turn{};
    // A client removed meanwhile (by a call on this thread, or before its news was taken in) is not called.
    if (!scheduler_.begin(&turn, [this](Client* client) { return registered(client); })) return false;
    if (turn.why & EPOLLOUT) turn.who->onWritable();
    if (turn.why & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) turn.who->onReadable();
    scheduler_.end();
    return true;
}

void DataPathLoop::chargeTurn(const TurnBudget& budget) {
    scheduler_.charge(budget.used(rules_.wholeTurn), !budget.emptied());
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

bool DataPathLoop::look(int timeoutMs) {
    epoll_event events[kEventsPerRound];
    const int count = epoll_wait(epollFd_, events, kEventsPerRound, timeoutMs);
    if (count < 0 && errno != EINTR) return false;
    takeReady(events, count < 0 ? 0 : count);
    lastLook_ = std::chrono::steady_clock::now();
    return true;
}

bool DataPathLoop::othersWaiting() {
    // Only a turn that has run a while asks (TurnBudget), so this look costs a small share of the turn.
    look(0);
    return scheduler_.quietWaiting();
}

void DataPathLoop::run() {
    threadId_ = std::this_thread::get_id();
    while (!stopping_) {
        // News is taken in when the scheduler wants it: a socket that becomes ready during a busy socket's turn
        // waits for that turn only (which ends early for it: othersWaiting).
        if (scheduler_.wantsNews(std::chrono::steady_clock::now() - lastLook_)) {
            bool resumedWaiting;
            {
                std::lock_guard<std::mutex> lock(clientsMutex_);
                resumedWaiting = !resumed_.empty();
            }
            // With sockets waiting the loop only looks for news; otherwise it sleeps until some come.
            if (!look(!scheduler_.anyReady() && !resumedWaiting ? -1 : 0)) break;
        }
        if (!stopping_ && serveNext()) runRoundEnds();
        // Unregistered clients' counts go once in a while (a client may be removed from any thread).
        if (++looksSinceForget_ >= rules_.forgetGoneEvery) {
            looksSinceForget_ = 0;
            scheduler_.forgetUnless([this](Client* client) { return registered(client); });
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
