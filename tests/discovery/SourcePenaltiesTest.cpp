// How long a listener refuses an address whose connections end before they log in: a burst goes through,
// then about one connection per penalty step; the penalty runs down, never stands above its most, and a
// login clears it; the list of addresses is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "discovery/SourcePenalties.h"

using namespace std::chrono_literals;
using Clock = SourcePenalties::Clock;

namespace {

SourcePenalties::Rules rules(size_t maxAddresses = 4096) {
    SourcePenalties::Rules r;
    r.perFailure = 1s;
    r.refuseAbove = 5s;
    r.most = 30s;
    r.maxAddresses = maxAddresses;
    return r;
}

}  // namespace

TEST(SourcePenalties, ABurstGoesThroughThenOneConnectionPerStepAndALoginClears) {
    SourcePenalties penalties(rules());
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(penalties.refusedFor("A", t0), Clock::duration::zero()) << "failure " << i;
        penalties.failed("A", t0);
    }
    EXPECT_EQ(penalties.refusedFor("A", t0), Clock::duration::zero()) << "at the threshold, not over it";
    penalties.failed("A", t0);
    EXPECT_EQ(penalties.refusedFor("A", t0), 1s);
    EXPECT_EQ(penalties.refusedFor("B", t0), Clock::duration::zero()) << "another address is not held back";
    // It runs down in real time: one connection a second gets through, each adding its step.
    EXPECT_EQ(penalties.refusedFor("A", t0 + 500ms), 500ms);
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1s), Clock::duration::zero());
    penalties.failed("A", t0 + 1s);
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1s), 1s);
    // A quiet address starts again from nothing.
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1h), Clock::duration::zero());
    penalties.failed("A", t0 + 1h);
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1h), Clock::duration::zero());
    // A login clears it.
    for (int i = 0; i < 10; ++i) penalties.failed("A", t0 + 1h);
    EXPECT_GT(penalties.refusedFor("A", t0 + 1h), Clock::duration::zero());
    penalties.loggedIn("A");
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1h), Clock::duration::zero());
}

TEST(SourcePenalties, APenaltyNeverStandsAboveItsMostAndARetryNowAndThenIsNeverHeldBack) {
    SourcePenalties penalties(rules());
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 10000; ++i) penalties.failed("A", t0);
    EXPECT_EQ(penalties.refusedFor("A", t0), 25s);  // 30 s at most, refused above 5 s
    EXPECT_EQ(penalties.refusedFor("A", t0 + 25s), Clock::duration::zero());
    // A server that fails every 1.5 s (a wrong certificate, say) is never refused.
    for (int i = 0; i < 100; ++i) {
        const Clock::time_point at = t0 + 1h + i * 1500ms;
        EXPECT_EQ(penalties.refusedFor("S", at), Clock::duration::zero()) << "try " << i;
        penalties.failed("S", at);
    }
}

TEST(SourcePenalties, TheListIsBoundedAndRunOutPenaltiesMakeRoomFirst) {
    SourcePenalties penalties(rules(3));
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 10; ++i) penalties.failed("old", t0);        // runs out at t0 + 10 s
    for (int i = 0; i < 20; ++i) penalties.failed("busy", t0 + 5s);  // at t0 + 25 s
    for (int i = 0; i < 7; ++i) penalties.failed("near", t0 + 5s);   // at t0 + 12 s
    penalties.failed("new", t0 + 11s);  // "old" has run out: it goes
    EXPECT_EQ(penalties.listed(), 3u);
    EXPECT_GT(penalties.refusedFor("busy", t0 + 11s), Clock::duration::zero());
    EXPECT_EQ(penalties.refusedFor("old", t0 + 11s), Clock::duration::zero());
    penalties.failed("newer", t0 + 11s);  // none has run out: one nearest its end goes, never "busy"
    EXPECT_EQ(penalties.listed(), 3u);
    EXPECT_GT(penalties.refusedFor("busy", t0 + 11s), Clock::duration::zero());
    for (int i = 0; i < 100000; ++i) penalties.failed("v6-" + std::to_string(i), t0 + 12s);
    EXPECT_EQ(penalties.listed(), 3u);
}

// A source whose logged-in connection broke its stream is refused at once for a while, and a login (of a
// connection admitted before) does not clear that part; each further break adds as much, up to the most.
TEST(SourcePenalties, ABrokenStreamHoldsItsSourceBackWhateverItsLogins) {
    struct Case {
        const char* name;
        int breaks;
        bool loginAfter;
        Clock::duration refused;  // at the time of the breaks
    };
    const Case cases[] = {
        {"OneBreak", 1, false, 5s},
        {"OneBreakThenALogin", 1, true, 5s},
        {"TwoBreaks", 2, false, 10s},
        {"ManyBreaksStopAtTheMost", 100, true, 25s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourcePenalties::Rules r = rules();
        r.perBrokenStream = 5s;
        SourcePenalties penalties(r);
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < c.breaks; ++i) penalties.brokeStream("A", t0);
        if (c.loginAfter) penalties.loggedIn("A");
        EXPECT_EQ(penalties.refusedFor("A", t0), c.refused);
        EXPECT_EQ(penalties.refusedFor("B", t0), Clock::duration::zero()) << "another address is not held back";
        EXPECT_EQ(penalties.refusedFor("A", t0 + c.refused), Clock::duration::zero()) << "it runs down in real time";
    }
    // Failures before a login add to a break's penalty; the login then clears theirs, not the break's.
    SourcePenalties penalties(rules());
    const Clock::time_point t0 = Clock::now();
    penalties.brokeStream("A", t0);
    for (int i = 0; i < 10; ++i) penalties.failed("A", t0);
    EXPECT_EQ(penalties.refusedFor("A", t0), 15s);
    penalties.loggedIn("A");
    EXPECT_EQ(penalties.refusedFor("A", t0), 5s);
    EXPECT_EQ(penalties.refusedFor("A", t0 + 1h), Clock::duration::zero());
}
