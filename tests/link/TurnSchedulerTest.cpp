// Who has the data-path loop's next turn: a socket that was read empty goes ahead of busy ones, busy ones take
// their turns in rotation and at least one after every few quiet turns in a row, and turns are shared by the
// work they did, none banking more than a turn while idle. Each row is a ready sequence and what each socket's
// turns charge, with the order of turns that follows.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/TurnScheduler.h"

using namespace std::chrono_literals;

namespace {

const TurnRules rules;  // the loop's own settings
const uint64_t whole = rules.wholeTurn;
const uint64_t little = rules.wholeTurn / 64;

// What one turn of a socket does: the work it charges (none: not charged), whether it charged it with more
// left to read, whether it asks to read on, and the sockets that have input once it is over.
struct Acts {
    std::optional<uint64_t> work;
    bool more = false;
    bool readsOn = false;
    std::string wakes;
};
// Read empty, having done `work`.
Acts quiet(uint64_t work, std::string wakes = "") { return Acts{work, false, false, std::move(wakes)}; }
// A spent budget: more left to read, and the reader asks to read on.
Acts busy(uint64_t work, std::string wakes = "") { return Acts{work, true, true, std::move(wakes)}; }
// A reader that charges nothing (a short turn), read empty or asking to read on.
Acts uncharged(bool readsOn, std::string wakes = "") { return Acts{std::nullopt, false, readsOn, std::move(wakes)}; }

// A socket's turns: `acts` for each, from its `laterFrom`th turn on (counted from 1) `later` instead.
struct Script {
    char name;
    Acts acts;
    unsigned laterFrom = 0;
    Acts later{};
};

struct OrderCase {
    const char* name;
    std::string readyFirst;  // the sockets ready at the start, in this order
    std::vector<Script> sockets;
    std::string order;  // the turns that follow (as many are run)
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

std::string times(int n, const std::string& part) {
    std::string all;
    for (int i = 0; i < n; ++i) all += part;
    return all;
}

// Runs the turns as the loop does: begin, the reader's charge and its ask to read on, end; then the news
// (input first, then the asks to read on) before the next turn.
std::string run(const OrderCase& c) {
    TurnScheduler<char> scheduler(rules);
    std::map<char, unsigned> turns;
    std::map<char, const Script*> scripts;
    for (const Script& script : c.sockets) scripts[script.name] = &script;
    for (char name : c.readyFirst) scheduler.ready(name, 1);
    std::string order;
    TurnScheduler<char>::Turn turn{};
    while (order.size() < c.order.size() && scheduler.begin(&turn, [](char) { return true; })) {
        order += turn.who;
        const Script& script = *scripts.at(turn.who);
        const unsigned nth = ++turns[turn.who];
        const Acts& acts = script.laterFrom != 0 && nth >= script.laterFrom ? script.later : script.acts;
        if (acts.work) scheduler.charge(*acts.work, acts.more);
        if (acts.readsOn) scheduler.readsOn(turn.who);
        scheduler.end();
        for (char name : acts.wakes) scheduler.ready(name, 1);
        if (acts.readsOn) scheduler.ready(turn.who, 1);
    }
    return order;
}

std::vector<OrderCase> orderCases() {
    return {
        // A asks to read on in its turn, during which B got input: B goes first.
        {"AReaderThatAsksToReadOnWaitsBehindOneWithInput", "A", {{'A', uncharged(true, "B")}, {'B', uncharged(false)}}, "ABABAB"},
        // Both always have more (G asks again and again, Q gives it input too): neither gains turns.
        {"BusySocketsTakeTurnsInRotationHoweverOftenTheyAreReady",
         "Q",
         {{'G', uncharged(true)}, {'Q', uncharged(true, "G")}},
         "QGQGQGQGQG"},
        // L has a little after each busy turn, which spends a whole budget: it goes next every time, and the
        // busy ones still go in rotation.
        {"ASocketReadyWithALittleHasTheNextTurnAheadOfBusyOnes",
         "GHK",
         {{'G', busy(whole, "L")}, {'H', busy(whole, "L")}, {'K', busy(whole, "L")}, {'L', uncharged(false)}},
         "GHKL" + times(4, "GLHLKL")},
        // Q's turns each do a whole budget's work and the busy ones' very little: Q still goes first.
        {"AQuietSocketGoesAheadOfBusyOnesWhateverItsTurnsDid",
         "GH",
         {{'G', busy(little, "Q")}, {'H', busy(little, "Q")}, {'Q', quiet(whole)}},
         "GH" + times(5, "QGQH") + "Q"},
        // A and B keep each other ready: the busy G has a turn after every 16 quiet ones in a row.
        {"QuietSocketsThatKeepComingLeaveABusyOneATurnAfterEvery16",
         "GA",
         {{'G', busy(whole)}, {'A', quiet(whole, "B")}, {'B', quiet(whole, "A")}},
         "G" + times(3, times(8, "AB") + "G")},
        // T did whole turns while quiet, then turns busy with short ones: it joins the rotation at once instead
        // of waiting for the others to catch up with its work.
        {"ASocketThatTurnsBusyJoinsTheRotation",
         "GHK",
         {{'G', busy(little, "T")}, {'H', busy(little, "T")}, {'K', busy(little, "T")}, {'T', quiet(whole), 5, busy(little)}},
         "GHKTGTHTKT" + std::string("GTHK") + times(4, "GTHK")},
        // C becomes ready when A and B have done three turns each: it starts one whole turn below the least
        // of them (two turns before theirs come again), not with their whole work to catch up on.
        {"ASocketReadyAfterLongIdleBanksAtMostOneTurn",
         "AB",
         {{'A', quiet(whole, "A")}, {'B', quiet(whole, "B"), 3, quiet(whole, "BC")}, {'C', quiet(whole, "C")}},
         "ABABAB" + std::string("CC") + times(3, "ABC")},
        // Among equals the one whose last turn is longest past goes first (B makes itself ready ahead of A).
        {"AmongEqualsTheLongestWaitingGoesFirst", "AB", {{'A', quiet(whole)}, {'B', quiet(whole, "BA")}}, times(4, "AB")},
        // P's reader paused for room (more left, no ask to read on): it is busy, and waits behind the quiet Q
        // (16 quiet turns in a row, one more once it is ready again) though it did far less.
        {"AReaderThatPausedForRoomIsBusy",
         "PQ",
         {{'P', Acts{little, true, false, ""}}, {'Q', quiet(whole, "PQ")}},
         "P" + times(2, std::string(17, 'Q') + "P")},
        // Not charged: a short turn; one that charges less than a short turn counts as short too.
        {"ATurnCountsAtLeastAShortOne",
         "AB",
         {{'A', quiet(0, "A")}, {'B', uncharged(false, "B")}},
         times(4, "AB")},
    };
}

class TurnOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TurnOrder, FollowsTheRule) { EXPECT_EQ(run(GetParam()), GetParam().order); }

INSTANTIATE_TEST_SUITE_P(ReadySequencesAndCharges, TurnOrder, ::testing::ValuesIn(orderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What made a socket ready before its turn comes is all handed to that one turn.
TEST(TurnScheduler, ReasonsGivenBeforeTheTurnGoToOneTurn) {
    TurnScheduler<char> scheduler(rules);
    scheduler.ready('A', 1);
    scheduler.ready('B', 4);
    scheduler.ready('A', 2);
    TurnScheduler<char>::Turn turn{};
    const auto present = [](char) { return true; };
    ASSERT_TRUE(scheduler.begin(&turn, present));
    EXPECT_EQ(turn.who, 'A');
    EXPECT_EQ(turn.why, 3u);
    scheduler.end();
    ASSERT_TRUE(scheduler.begin(&turn, present));
    EXPECT_EQ(turn.who, 'B');
    EXPECT_EQ(turn.why, 4u);
    scheduler.end();
    EXPECT_FALSE(scheduler.anyReady());
    EXPECT_FALSE(scheduler.begin(&turn, present)) << "no socket is ready: no turn";
}

// A socket gone when its turn comes is passed over and its count forgotten; forgetUnless() drops the counts
// of the gone ones that are not waiting.
TEST(TurnScheduler, AGoneSocketIsPassedOverAndForgotten) {
    TurnScheduler<char> scheduler(rules);
    std::string gone = "B";
    const auto present = [&gone](char who) { return gone.find(who) == std::string::npos; };
    for (char name : std::string("ABC")) scheduler.ready(name, 1);
    TurnScheduler<char>::Turn turn{};
    std::string order;
    while (scheduler.begin(&turn, present)) {
        order += turn.who;
        scheduler.end();
    }
    EXPECT_EQ(order, "AC");
    EXPECT_EQ(scheduler.known(), 2u);
    gone = "A";
    scheduler.forgetUnless(present);
    EXPECT_EQ(scheduler.known(), 1u);
}

// Asking to read on makes a turn busy only from the turn's own socket, while the turn is under way (a busy
// socket alone ready wants news before its turn; a quiet one does not).
TEST(TurnScheduler, OnlyTheTurnsOwnSocketMakesItBusyByAskingToReadOn) {
    TurnScheduler<char> scheduler(rules);
    const auto present = [](char) { return true; };
    TurnScheduler<char>::Turn turn{};
    scheduler.ready('A', 1);
    scheduler.readsOn('A');  // no turn under way
    ASSERT_TRUE(scheduler.begin(&turn, present));
    EXPECT_TRUE(scheduler.inTurn());
    scheduler.readsOn('B');  // another socket's ask
    scheduler.end();
    EXPECT_FALSE(scheduler.inTurn());
    scheduler.ready('A', 1);
    EXPECT_FALSE(scheduler.wantsNews(0us)) << "A was made busy by an ask outside its turn or by another's";
    ASSERT_TRUE(scheduler.begin(&turn, present));
    scheduler.readsOn('A');
    scheduler.end();
    scheduler.ready('A', 1);
    EXPECT_TRUE(scheduler.wantsNews(0us)) << "A asked in its own turn: it is busy";
}

// News is taken in while nothing is ready, before every turn while no quiet socket is ready, and otherwise at
// least every lookEvery.
TEST(TurnScheduler, NewsIsWantedBeforeABusyTurnAndEveryLookEveryBetweenQuietOnes) {
    const auto present = [](char) { return true; };
    TurnScheduler<char> scheduler(rules);
    EXPECT_TRUE(scheduler.wantsNews(0us)) << "nothing ready";
    scheduler.ready('Q', 1);
    EXPECT_FALSE(scheduler.wantsNews(0us));
    EXPECT_FALSE(scheduler.wantsNews(rules.lookEvery - 1us));
    EXPECT_TRUE(scheduler.wantsNews(rules.lookEvery));
    // Make B busy, then have only it ready.
    TurnScheduler<char>::Turn turn{};
    scheduler.ready('B', 1);
    ASSERT_TRUE(scheduler.begin(&turn, present));  // Q
    scheduler.end();
    ASSERT_TRUE(scheduler.begin(&turn, present));  // B
    ASSERT_EQ(turn.who, 'B');
    scheduler.charge(whole, true);
    scheduler.end();
    scheduler.ready('B', 1);
    EXPECT_TRUE(scheduler.wantsNews(0us)) << "only a busy socket ready";
    scheduler.ready('Q', 1);
    EXPECT_FALSE(scheduler.wantsNews(0us)) << "a quiet one is ready too";
}

// A turn asks whether a quiet socket other than its own waits (it would go next): its own socket becoming
// ready again does not count, nor does a busy one.
TEST(TurnScheduler, OnlyAnotherQuietSocketWaitsForTheTurnUnderWay) {
    const auto present = [](char) { return true; };
    TurnScheduler<char> scheduler(rules);
    TurnScheduler<char>::Turn turn{};
    scheduler.ready('B', 1);
    ASSERT_TRUE(scheduler.begin(&turn, present));
    scheduler.charge(whole, true);
    scheduler.end();  // B is busy now
    scheduler.ready('Q', 1);
    ASSERT_TRUE(scheduler.begin(&turn, present));
    ASSERT_EQ(turn.who, 'Q');
    EXPECT_FALSE(scheduler.quietWaiting()) << "none ready";
    scheduler.ready('Q', 1);
    EXPECT_FALSE(scheduler.quietWaiting()) << "its own socket";
    scheduler.ready('B', 1);
    EXPECT_FALSE(scheduler.quietWaiting()) << "a busy socket";
    scheduler.ready('R', 1);
    EXPECT_TRUE(scheduler.quietWaiting()) << "another quiet one (never served counts as quiet)";
    scheduler.end();
}
