// TurnScheduler: who has the data-path loop's next turn. The loop tells it which sockets became ready (and why,
// in bits of the loop's own that it keeps for the turn), what each turn charged, and asks it who goes next; it
// reads no socket, starts no thread and reads no clock (the time since the loop last took in news is passed in).
//
// The rule: a socket is quiet while its last turn read it empty (charged with more left false, or not charged,
// and it did not ask to read on), busy while its last turn left more to read (a spent budget, a reader that
// paused for room, a reader that asked to read on). Of the sockets that are ready, whatever made them ready
// (several reasons count once: one turn for all), a quiet one goes first: a link with the answer to a waiting
// request, or the driver with the next request, waits only for the turn under way, however many busy sockets
// are ready and however often it is served. Busy sockets have the turns that quiet ones leave, and one at least
// after every TurnRules::quietTurnsInARow quiet turns in a row while quiet ones keep coming. Within each kind,
// turns are shared by the work they do, not by their number: each socket has a count of work, which grows after
// each of its turns by the share of its budget the turn used (in TurnRules::wholeTurn units, at least
// TurnRules::shortTurn), and the next turn goes to the one with the least work, among equals the one whose last
// turn is longest past. A socket that becomes ready starts at most one whole turn below the least work of the
// sockets waiting (or of the turn begun last), and one that turns busy counts at most as if its turn had begun
// at the least of the busy ones waiting: none banks more than a turn while idle, and one that was quiet long
// joins the busy ones' rotation instead of waiting for them to catch up. So busy sockets take their turns in
// rotation, and one that spent its turn (and asked to read on) waits behind every other ready socket.
// News: the loop takes in what became ready before every turn while no quiet socket is ready (before every
// busy socket's turn), and at least every TurnRules::lookEvery while quiet sockets' turns follow one another.
//
// `Id` names a socket's reader (a pointer, a letter in a test); it must be hashable and comparable.
// Memory: one count per socket that had a turn, until forget()/forgetUnless(); the ready list holds each
// socket once.
// Threading: none of its own; the loop thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "link/TurnRules.h"

template <class Id>
class TurnScheduler {
public:
    // A turn: whose, and every reason it became ready since its last turn (the bits of ready(), or'ed).
    struct Turn {
        Id who;
        uint32_t why;
    };

    explicit TurnScheduler(const TurnRules& rules) : rules_(rules) {}

    // `who` became ready for `why`. Ready already: its turn is for this too (the bits are added).
    void ready(Id who, uint32_t why) {
        for (Turn& waiting : ready_) {
            if (waiting.who != who) continue;
            waiting.why |= why;
            return;
        }
        // Just ready: at most one whole turn below the least work of those waiting, so one with a little goes
        // first, but owed no more than that for the time it was idle.
        uint64_t least = startedWork_;
        for (const Turn& waiting : ready_) least = std::min(least, served_[waiting.who].work);
        uint64_t& work = served_[who].work;
        if (work + rules_.wholeTurn < least) work = least - rules_.wholeTurn;
        ready_.push_back(Turn{who, why});
    }

    bool anyReady() const { return !ready_.empty(); }

    // True when a quiet socket other than the turn under way's own is ready (it would go next).
    bool quietWaiting() const { return quietReady(turnUnderWay_); }

    // True when the loop should take in news before the next turn, `sinceLook` after it last did (see News).
    bool wantsNews(std::chrono::steady_clock::duration sinceLook) const {
        return ready_.empty() || sinceLook >= rules_.lookEvery || !quietReady(false);
    }

    // Begins the next turn and puts it in `turn`: the ready socket whose turn it is, taken off the ready list.
    // Those for which `present(id)` is false when their turn comes are forgotten and passed over. False (no turn
    // begun) when none is ready.
    template <class Present>
    bool begin(Turn* turn, const Present& present) {
        while (!ready_.empty()) {
            const auto next = pickNext();
            const Turn picked = *next;
            ready_.erase(next);
            if (!present(picked.who)) {
                served_.erase(picked.who);
                continue;
            }
            startedWork_ = served_[picked.who].work;
            turnWork_ = rules_.shortTurn;
            turnLeftMore_ = turnReadsOn_ = false;
            turnUnderWay_ = true;
            current_ = picked.who;
            *turn = picked;
            return true;
        }
        return false;
    }

    // The turn under way did `work` (in TurnRules::wholeTurn units; TurnBudget::used) and left more to read
    // when `leftMore`. The last charge of a turn holds; a turn not charged counts as short and quiet.
    void charge(uint64_t work, bool leftMore) {
        turnWork_ = work;
        turnLeftMore_ = leftMore;
    }

    // `who` asked to read on: when it is the turn under way's own socket, it has more left (busy).
    void readsOn(Id who) {
        if (turnUnderWay_ && who == current_) turnReadsOn_ = true;
    }

    // True while a turn is under way (between begin() and end()).
    bool inTurn() const { return turnUnderWay_; }

    // The turn under way is over: its work is counted (see the rule).
    void end() {
        if (!turnUnderWay_) return;
        turnUnderWay_ = false;
        Served& served = served_[current_];
        const uint64_t charged = std::max(turnWork_, rules_.shortTurn);
        served.work = startedWork_ + charged;
        served.last = ++turnSequence_;
        served.busy = turnLeftMore_ || turnReadsOn_;
        // A busy socket counts at most as if its turn had begun at the least work of the busy ones waiting:
        // one that was quiet for long joins their rotation, whatever it did meanwhile.
        if (!served.busy) return;
        for (const Turn& waiting : ready_) {
            const Served& other = served_[waiting.who];
            if (other.busy) served.work = std::min(served.work, other.work + charged);
        }
    }

    // Forgets the counts of the sockets for which `present(id)` is false (sockets that are gone).
    template <class Present>
    void forgetUnless(const Present& present) {
        for (auto it = served_.begin(); it != served_.end();) it = present(it->first) ? std::next(it) : served_.erase(it);
    }

    // Sockets with a count of work.
    size_t known() const { return served_.size(); }

private:
    // A socket's count of work, when it had its last turn (a sequence number of turns), and whether that turn
    // left more to read (busy; quiet otherwise).
    struct Served {
        uint64_t work = 0;
        uint64_t last = 0;
        bool busy = false;
    };
    using ReadyList = std::vector<Turn>;

    // The ready socket whose turn is next (see the rule); ready_ must not be empty.
    typename ReadyList::iterator pickNext() {
        // The least work of each kind; among equals, the one whose last turn is longest past.
        auto quiet = ready_.end(), busy = ready_.end();
        const auto before = [this](const Served& a, typename ReadyList::iterator b) {
            const Served& other = served_[b->who];
            return a.work < other.work || (a.work == other.work && a.last < other.last);
        };
        for (auto it = ready_.begin(); it != ready_.end(); ++it) {
            const Served& served = served_[it->who];
            auto& best = served.busy ? busy : quiet;
            if (best == ready_.end() || before(served, best)) best = it;
        }
        if (busy == ready_.end()) {
            quietTurnsInARow_ = 0;  // none waits
            return quiet;
        }
        if (quiet == ready_.end() || quietTurnsInARow_ >= rules_.quietTurnsInARow) {
            quietTurnsInARow_ = 0;
            return busy;
        }
        ++quietTurnsInARow_;
        return quiet;
    }

    // `besidesCurrent`: the turn under way's own socket does not count.
    bool quietReady(bool besidesCurrent) const {
        return std::any_of(ready_.begin(), ready_.end(), [this, besidesCurrent](const Turn& waiting) {
            if (besidesCurrent && waiting.who == current_) return false;
            const auto found = served_.find(waiting.who);
            return found == served_.end() || !found->second.busy;
        });
    }

    const TurnRules rules_;
    ReadyList ready_;                               // sockets waiting for a turn, each once
    std::unordered_map<Id, Served> served_;         // each socket's count of work
    uint64_t startedWork_ = 0;                      // the count of the socket whose turn began last, then
    uint64_t turnSequence_ = 0;
    uint64_t turnWork_ = 0;                         // what the turn under way counts (charge)
    Id current_{};                                  // whose turn is under way
    bool turnUnderWay_ = false;
    bool turnLeftMore_ = false;                     // its socket charged it with more left to read
    bool turnReadsOn_ = false;                      // its socket asked to read on
    unsigned quietTurnsInARow_ = 0;                 // quiet sockets' turns given while a busy one waited
};
