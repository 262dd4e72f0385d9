#include "discovery/SourcePenalties.h"

#include <algorithm>

#include "discovery/PeerSource.h"

SourcePenalties::Clock::duration SourcePenalties::refusedFor(const std::string& peer, Clock::time_point now) const {
    const auto found = until_.find(PeerSource::of(peer));
    if (found == until_.end()) return Clock::duration::zero();
    const Clock::duration left = found->second - now;
    return left > rules_.refuseAbove ? left - rules_.refuseAbove : Clock::duration::zero();
}

void SourcePenalties::failed(const std::string& peer, Clock::time_point now) {
    const std::string address = PeerSource::of(peer);
    auto found = until_.find(address);
    if (found == until_.end()) {
        if (until_.size() >= rules_.maxAddresses) makeRoom(now);
        found = until_.emplace(address, now).first;
    }
    found->second = std::min(std::max(found->second, now) + rules_.perFailure, now + rules_.most);
}

void SourcePenalties::loggedIn(const std::string& peer) { until_.erase(PeerSource::of(peer)); }

void SourcePenalties::makeRoom(Clock::time_point now) {
    for (auto it = until_.begin(); it != until_.end();) it = it->second <= now ? until_.erase(it) : std::next(it);
    if (until_.size() < rules_.maxAddresses || until_.empty()) return;
    const auto nearest = std::min_element(until_.begin(), until_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    until_.erase(nearest);
}
