#include "link/DataPathLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
        thread_ = std::thread(&DataPathLoop::run, this);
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
    }
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0) return true;
    std::lock_guard<std::mutex> lock(clientsMutex_);
    clients_.erase(fd);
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
        clients_.erase(fd);
    }
    if (!onLoopThread()) awaitRoundEnd();
}

void DataPathLoop::resume(Client* client) {
    if (!running_ || !registered(client)) return;
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        resumed_.push_back(client);
    }
    wake();
}

bool DataPathLoop::registered(Client* client) {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (const auto& entry : clients_)
        if (entry.second == client) return true;
    return false;
}

void DataPathLoop::runResumed() {
    std::vector<Client*> resumed;
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        if (resumed_.empty()) return;
        resumed.swap(resumed_);
    }
    // A client removed meanwhile is not called; one removed from now on waits for this round's end.
    for (Client* client : resumed)
        if (!stopping_ && registered(client)) client->onReadable();
}

void DataPathLoop::atRoundEnd(Client* client) {
    if (std::find(roundEnders_.begin(), roundEnders_.end(), client) == roundEnders_.end())
        roundEnders_.push_back(client);
}

void DataPathLoop::runRoundEnds() {
    // A round-end send may hand on more (a flush record), never ask for this round again: one pass.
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
    while (!stopping_) {
        const int count = epoll_wait(epollFd_, events, kEventsPerRound, -1);
        if (count < 0 && errno != EINTR) break;
        {
            // Orders what a client set up before add() before its first call (epoll is no hand-over that a
            // race checker sees); uncontended, once a round.
            std::lock_guard<std::mutex> lock(clientsMutex_);
        }
        for (int i = 0; i < count && !stopping_; ++i) {
            auto* client = static_cast<Client*>(events[i].data.ptr);
            if (!client) {
                uint64_t ignored;
                while (read(wakeFd_, &ignored, sizeof ignored) > 0) {
                }
                continue;
            }
            if (events[i].events & EPOLLOUT) client->onWritable();
            if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) client->onReadable();
        }
        runResumed();
        runRoundEnds();
        std::lock_guard<std::mutex> lock(roundMutex_);
        ++rounds_;
        roundEnded_.notify_all();
    }
    std::lock_guard<std::mutex> lock(roundMutex_);
    running_ = false;
    ++rounds_;
    roundEnded_.notify_all();
}
