/*
 * Keeps one penalty per source in a map keyed by PeerSource::of(peer). failed and brokeStream push
 * a source's deadlines forward, refusedFor reports how far a deadline stands past refuseAbove, and
 * loggedIn drops the part a login may clear. entryOf is the only place entries are made, so the
 * maxAddresses cap is enforced there.
 */
#include "discovery/SourcePenalties.h"

#include <algorithm>

#include "discovery/PeerSource.h"

SourcePenalties::Clock::duration SourcePenalties::refusedFor(const std::string& peer, Clock::time_point now) const {
    const auto found = until_.find(PeerSource::of(peer));
    if (found == until_.end()) return Clock::duration::zero();
    const Clock::duration left = found->second.until - now;
    // Only the part above refuseAbove refuses. With refuseAbove at 5 s and 7 s left, 2 s is
    // returned; with 4 s left, zero is returned.
    return left > rules_.refuseAbove ? left - rules_.refuseAbove : Clock::duration::zero();
}

SourcePenalties::Penalty& SourcePenalties::entryOf(const std::string& peer, Clock::time_point now) {
    const std::string address = PeerSource::of(peer);
    auto found = until_.find(address);
    if (found == until_.end()) {
        if (until_.size() >= rules_.maxAddresses) makeRoom(now);
        // kept starts at the zero time point, which loggedIn reads as "no part earned by broken
        // streams".
        found = until_.emplace(address, Penalty{now, Clock::time_point{}}).first;
    }
    return found->second;
}

void SourcePenalties::failed(const std::string& peer, Clock::time_point now) {
    Penalty& penalty = entryOf(peer, now);
    // Adds perFailure to now or to the current deadline, whichever is later, capped at now + most.
    // With 1 s per failure, a deadline 3 s ahead becomes 4 s ahead, and a deadline that has passed
    // becomes 1 s ahead.
    penalty.until = std::min(std::max(penalty.until, now) + rules_.perFailure, now + rules_.most);
}

void SourcePenalties::brokeStream(const std::string& peer, Clock::time_point now) {
    Penalty& penalty = entryOf(peer, now);
    // kept starts from at least now + refuseAbove, so a single break already refuses the source
    // for perBrokenStream. until is raised to kept and is never lowered.
    penalty.kept = std::min(std::max(penalty.kept, now + rules_.refuseAbove) + rules_.perBrokenStream, now + rules_.most);
    penalty.until = std::max(penalty.until, penalty.kept);
}

void SourcePenalties::loggedIn(const std::string& peer) {
    auto found = until_.find(PeerSource::of(peer));
    if (found == until_.end()) return;
    if (found->second.kept == Clock::time_point{}) until_.erase(found);
    else found->second.until = found->second.kept;
}

void SourcePenalties::makeRoom(Clock::time_point now) {
    // Entries whose penalty has run out are dropped first.
    for (auto it = until_.begin(); it != until_.end();) it = it->second.until <= now ? until_.erase(it) : std::next(it);
    // Only when the map is still full and not empty is the entry nearest its end evicted.
    if (until_.size() < rules_.maxAddresses || until_.empty()) return;
    const auto nearest = std::min_element(until_.begin(), until_.end(),
                                          [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
    until_.erase(nearest);
}
