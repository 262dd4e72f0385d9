// The data-path loop calls each registered socket's reader when input arrives, on its one thread, and
// calls it for send room only while asked; remove() returns once the loop has left that reader; the turns
// follow its scheduler (the order rules are TurnSchedulerTest's rows), fed with the loop's real news, charges
// and resumes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/DataPathLoop.h"

namespace {

// Reads its socket until it would block; counts what it got and on which thread.
class Reader : public DataPathLoop::Client {
public:
    explicit Reader(int fd) : fd_(fd) {}
    void onReadable() override {
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            bytes += size_t(n);
        }
        thread = std::this_thread::get_id();
        ++calls;
        if (onRead) onRead();
    }
    void onWritable() override { ++writable; }

    std::atomic<size_t> bytes{0};
    std::atomic<int> calls{0};
    std::atomic<int> writable{0};
    std::atomic<std::thread::id> thread{};
    std::function<void()> onRead;

private:
    int fd_;
};

struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

template <class Done>
bool waitFor(Done done) {
    for (int spin = 0; spin < 20000000 && !done(); ++spin) std::this_thread::yield();
    return done();
}

}  // namespace

TEST(DataPathLoopTest, EverySocketIsReadOnTheOneLoopThread) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < 4; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        readers.push_back(std::make_unique<Reader>(pairs.back()->fds[0]));
        ASSERT_TRUE(loop.add(pairs.back()->fds[0], readers.back().get()));
    }
    const std::string text(10000, 'x');
    for (auto& pair : pairs) ASSERT_EQ(send(pair->fds[1], text.data(), text.size(), 0), ssize_t(text.size()));
    // The call that read the last bytes has also noted its thread once it is counted.
    for (auto& reader : readers)
        ASSERT_TRUE(waitFor([&] { return reader->bytes.load() == text.size() && reader->calls.load() >= 1; }));
    for (auto& reader : readers) {
        EXPECT_EQ(reader->thread.load(), readers[0]->thread.load());
        EXPECT_NE(reader->thread.load(), std::this_thread::get_id());
        EXPECT_EQ(reader->writable.load(), 0) << "no send room is reported unless asked";
    }
    for (auto& pair : pairs) loop.remove(pair->fds[0]);
    loop.stop();
}

TEST(DataPathLoopTest, SendRoomIsReportedOnlyWhileAsked) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair pair;
    Reader reader(pair.fds[0]);
    ASSERT_TRUE(loop.add(pair.fds[0], &reader));
    ASSERT_TRUE(loop.watchWritable(pair.fds[0], &reader, true));
    ASSERT_TRUE(waitFor([&] { return reader.writable.load() >= 1; }));
    ASSERT_TRUE(loop.watchWritable(pair.fds[0], &reader, false));
    const int before = reader.writable.load();
    // A marker: input read after the switch-off proves the loop went round without reporting room again.
    ASSERT_EQ(send(pair.fds[1], "m", 1, 0), 1);
    ASSERT_TRUE(waitFor([&] { return reader.bytes.load() == 1; }));
    EXPECT_EQ(reader.writable.load(), before);
    loop.remove(pair.fds[0]);
}

// remove() from another thread waits while the loop is inside the reader: the reader may be deleted after.
TEST(DataPathLoopTest, RemoveWaitsUntilTheLoopHasLeftTheReader) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair pair;
    auto reader = std::make_unique<Reader>(pair.fds[0]);
    std::promise<void> inside, leave;
    std::atomic<bool> left{false};
    reader->onRead = [&] {
        inside.set_value();
        leave.get_future().wait();
        left = true;
    };
    ASSERT_TRUE(loop.add(pair.fds[0], reader.get()));
    ASSERT_EQ(send(pair.fds[1], "x", 1, 0), 1);
    inside.get_future().wait();
    auto removed = std::async(std::launch::async, [&] {
        loop.remove(pair.fds[0]);
        return left.load();
    });
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    leave.set_value();
    EXPECT_TRUE(removed.get()) << "remove() returned while the loop was inside the reader";
    reader.reset();
    ASSERT_EQ(send(pair.fds[1], "y", 1, 0), 1);  // no longer watched: nothing is called
    loop.stop();
}

// A reader that stopped before its socket would block is called again on the loop thread when resumed, with no
// new input; once removed, a resume asked for it calls nothing.
TEST(DataPathLoopTest, AResumedReaderIsCalledAgainUntilItIsRemoved) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair pair;
    Reader reader(pair.fds[0]);
    ASSERT_TRUE(loop.add(pair.fds[0], &reader));
    loop.resume(&reader);
    ASSERT_TRUE(waitFor([&] { return reader.calls.load() == 1; }));
    EXPECT_NE(reader.thread.load(), std::this_thread::get_id());
    loop.remove(pair.fds[0]);
    loop.resume(&reader);
    // A marker: a second reader's input read after the resume proves the loop went round without calling it.
    SocketPair other;
    Reader marker(other.fds[0]);
    ASSERT_TRUE(loop.add(other.fds[0], &marker));
    ASSERT_EQ(send(other.fds[1], "m", 1, 0), 1);
    ASSERT_TRUE(waitFor([&] { return marker.bytes.load() == 1; }));
    EXPECT_EQ(reader.calls.load(), 1);
    loop.remove(other.fds[0]);
}

// A round's end comes once however often a reader asked for it in that round, after its read, on the loop
// thread, and before remove() returns: what the readers hand to one link in a round can go out together.
TEST(DataPathLoopTest, ARoundsEndComesOnceAfterTheReadsThatAskedForIt) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair pair;
    struct Ender : Reader {
        using Reader::Reader;
        void onRoundEnd() override {
            readsAtEnds.push_back(calls.load());
            endThread = std::this_thread::get_id();
        }
        std::vector<int> readsAtEnds;  // loop thread until remove() has returned
        std::atomic<std::thread::id> endThread{};
    };
    Ender ender(pair.fds[0]);
    ender.onRead = [&] {
        loop.atRoundEnd(&ender);
        loop.atRoundEnd(&ender);
    };
    ASSERT_TRUE(loop.add(pair.fds[0], &ender));
    ASSERT_EQ(send(pair.fds[1], "a", 1, 0), 1);
    ASSERT_TRUE(waitFor([&] { return ender.calls.load() == 1; }));
    loop.remove(pair.fds[0]);  // returns after the round, its end included
    EXPECT_EQ(ender.readsAtEnds, (std::vector<int>{1}));
    EXPECT_EQ(ender.endThread.load(), ender.thread.load());
    loop.stop();
}

namespace {
// A reader that records its turns in a shared journal (loop thread only) and runs `onTurn` in each.
class Journaled : public DataPathLoop::Client {
public:
    Journaled(char name, int fd, std::string* journal) : name_(name), fd_(fd), journal_(journal) {}
    void onReadable() override {
        journal_->push_back(name_);
        if (readAll) {
            char buffer[4096];
            while (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
        }
        if (onTurn) onTurn();
    }
    void onWritable() override {}

    bool readAll = true;
    std::function<void()> onTurn;

private:
    char name_;
    int fd_;
    std::string* journal_;
};
}  // namespace

// A socket resumed in its turn has its next turn after a socket that got input meanwhile.
TEST(DataPathLoopTest, AResumedSocketWaitsBehindTheSocketsWithInput) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair a, b;
    std::string journal;  // written on the loop thread; read here after remove() has waited for the round
    std::atomic<bool> done{false};
    Journaled first('A', a.fds[0], &journal), second('B', b.fds[0], &journal);
    first.onTurn = [&] {
        if (journal.size() == 1) {
            ASSERT_EQ(send(b.fds[1], "x", 1, 0), 1);  // B has input before the next round looks
            loop.resume(&first);
        } else {
            done = true;
        }
    };
    ASSERT_TRUE(loop.add(a.fds[0], &first));
    ASSERT_TRUE(loop.add(b.fds[0], &second));
    ASSERT_EQ(send(a.fds[1], "a", 1, 0), 1);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    loop.remove(a.fds[0]);
    loop.remove(b.fds[0]);
    EXPECT_EQ(journal, "ABA");
}

namespace {
// A journaled socket whose turns go by a script: each turn charges `work` of a budget of 64 and reads its
// input until it would block (quiet) or leaves it there and resumes itself (busy), then runs `after`.
struct Scripted : Journaled {
    Scripted(DataPathLoop& loop, char name, int fd, std::string* journal) : Journaled(name, fd, journal), loop_(loop) {
        onTurn = [this] { turn(); };
    }
    void turn() {
        TurnBudget budget(TurnBudget::Limits{64, ~size_t(0), std::chrono::microseconds::max()});
        budget.spendBytes(work);
        if (!busy) budget.markEmptied();
        loop_.chargeTurn(budget);
        if (after) after();
        if (busy) loop_.resume(this);
    }
    size_t work = 64;
    bool busy = false;
    std::function<void()> after;

private:
    DataPathLoop& loop_;
};

void poke(int fd) {
    if (send(fd, "x", 1, MSG_DONTWAIT) != 1) ADD_FAILURE() << "the input did not go in";
}
}  // namespace

// A socket read empty in each turn goes ahead of the busy sockets however much its turns did and however
// little theirs did, and waits only for the turn under way: each busy turn here is short (no pause, so the loop
// would not otherwise have looked for news between two of them) and gives the quiet socket its input.
TEST(DataPathLoopTest, AQuietSocketGoesAheadOfBusyOnesWhateverItsTurnsDid) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair first, second, light;
    std::string journal;
    std::atomic<bool> done{false};
    Scripted busyG(loop, 'G', first.fds[0], &journal), busyH(loop, 'H', second.fds[0], &journal);
    Scripted quiet(loop, 'Q', light.fds[0], &journal);
    for (Scripted* busy : {&busyG, &busyH}) {
        busy->busy = true;
        busy->readAll = false;
        busy->work = 1;  // far less than the quiet socket's whole turns
        busy->after = [&] { poke(light.fds[1]); };
    }
    quiet.after = [&] {
        if (std::count(journal.begin(), journal.end(), 'Q') == 200) done = true;
    };
    ASSERT_TRUE(loop.add(first.fds[0], &busyG));
    ASSERT_TRUE(loop.add(second.fds[0], &busyH));
    ASSERT_TRUE(loop.add(light.fds[0], &quiet));
    poke(first.fds[1]);
    poke(second.fds[1]);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    for (int fd : {first.fds[0], second.fds[0], light.fds[0]}) loop.remove(fd);
    const size_t from = journal.find('Q');
    ASSERT_NE(from, std::string::npos) << journal;
    // From the first quiet turn to the last (the busy sockets go on after that).
    const std::string watched = journal.substr(from, journal.rfind('Q') - from + 1);
    for (size_t i = 0; i + 1 < watched.size(); ++i) {
        if (watched[i] != 'Q') {
            EXPECT_EQ(watched[i + 1], 'Q') << "a busy turn followed a busy turn in " << watched;
        }
    }
}

// A busy socket's turn ends once a quiet socket has input, whatever its own budget has left: the quiet one
// waits for about a look's time of that turn, not for the whole of it. Here the busy turn would take 60 s of
// its own; it gives its quiet neighbour input, and the turn ends and the neighbour's comes next.
TEST(DataPathLoopTest, ABusyTurnEndsOnceAQuietSocketHasInput) {
    DataPathLoop loop;
    ASSERT_TRUE(loop.start());
    SocketPair heavy, light;
    std::string journal;
    std::atomic<bool> done{false};
    Journaled busy('B', heavy.fds[0], &journal), quiet('Q', light.fds[0], &journal);
    busy.readAll = false;
    bool yielded = false;
    busy.onTurn = [&] {
        TurnBudget budget = loop.turnBudget(TurnBudget::Limits{~size_t(0), ~size_t(0), std::chrono::seconds(60)});
        poke(light.fds[1]);
        while (!budget.spent()) budget.spendItem(1);
        yielded = budget.used(loop.rules().wholeTurn) < loop.rules().wholeTurn;  // its own limits untouched
        loop.chargeTurn(budget);
        loop.resume(&busy);
    };
    quiet.onTurn = [&] { done = true; };
    ASSERT_TRUE(loop.add(heavy.fds[0], &busy));
    ASSERT_TRUE(loop.add(light.fds[0], &quiet));
    poke(heavy.fds[1]);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    loop.remove(heavy.fds[0]);
    loop.remove(light.fds[0]);
    EXPECT_TRUE(yielded);
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal.substr(0, 2), "BQ");
}

// A turn's budget asks whether others wait at most every look, and once they do its turn is over for good;
// a budget without anyone to ask ends only by its own limits.
TEST(TurnBudgetTest, AskedWhetherOthersWaitATurnEndsForGood) {
    struct Asked : TurnBudget::Waiters {
        bool othersWaiting() override {
            ++asks;
            return waiting;
        }
        bool waiting = false;
        int asks = 0;
    } waiters;
    const TurnBudget::Limits limits{100, 10, std::chrono::seconds(60)};
    TurnBudget budget(limits, &waiters, std::chrono::microseconds(0));
    EXPECT_FALSE(budget.spent());
    EXPECT_EQ(waiters.asks, 1);
    waiters.waiting = true;
    EXPECT_TRUE(budget.spent());
    waiters.waiting = false;
    EXPECT_TRUE(budget.spent()) << "the turn stays over";
    EXPECT_EQ(waiters.asks, 2);
    TurnBudget rare(limits, &waiters, std::chrono::seconds(60));
    EXPECT_FALSE(rare.spent());
    EXPECT_EQ(waiters.asks, 2) << "not asked before a look's time has passed";
    TurnBudget alone(limits);
    for (int i = 0; i < 9; ++i) alone.spendItem(1);
    EXPECT_FALSE(alone.spent());
    alone.spendItem(1);
    EXPECT_TRUE(alone.spent());
}
