/*
 * Keeps the places given out in a list, oldest first, and decides each newcomer in take. take
 * counts the uncut places by address and then applies the limits in order: the listed cap, the
 * per-address cap, a free place, and finally cutting the busiest address's oldest place. giveBack
 * erases a place whether it is cut or not, which is what frees room under the listed cap.
 */
#include "discovery/FairPlaces.h"

#include <map>

#include "discovery/PeerSource.h"

FairPlaces::Outcome FairPlaces::take(const std::string& peer) {
    const std::string address = PeerSource::of(peer);
    Outcome outcome;
    std::map<std::string, size_t> counts;
    size_t live = 0;
    for (const Place& place : places_) {
        if (place.cut) continue;
        ++counts[place.address];
        ++live;
    }
    // With total 4, eight listed places refuse every newcomer, even if some of them are cut.
    if (places_.size() >= 2 * total) {  // those cut that are still ending count until given back
        outcome.verdict = Verdict::TooManyEnding;
        outcome.count = places_.size();
        return outcome;
    }
    // operator[] adds a zero entry for a new address, so `counts` is never empty in the busiest
    // search below.
    const size_t mine = counts[address];
    if (mine >= perAddress) {
        outcome.verdict = Verdict::AddressFull;
        outcome.count = mine;
        return outcome;
    }
    if (live < total) {
        outcome.place = add(address);
        return outcome;
    }
    // Ties keep the first in map order, the lowest address string.
    auto busiest = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > busiest->second) busiest = it;
    // Busiest 3 and newcomer 1 gives 3 >= 1 + 2, so a place is cut; busiest 2 gives AllFull. The
    // newcomer's own address being busiest always gives AllFull.
    if (busiest->second < mine + 2) {
        outcome.verdict = Verdict::AllFull;
        outcome.count = live;
        return outcome;
    }
    for (Place& place : places_) {  // oldest first
        if (place.cut || place.address != busiest->first) continue;
        place.cut = true;
        outcome.verdict = Verdict::TookOldest;
        outcome.cut = place.id;
        outcome.cutAddress = place.address;
        outcome.count = busiest->second;
        outcome.place = add(address);
        break;
    }
    return outcome;
}

FairPlaces::Id FairPlaces::add(const std::string& address) {
    places_.push_back(Place{nextId_, address, false});
    // Ids start at 1 and only grow, so 0 in an Outcome means no place.
    return nextId_++;
}

void FairPlaces::giveBack(Id id) {
    for (auto it = places_.begin(); it != places_.end(); ++it) {
        if (it->id != id) continue;
        places_.erase(it);
        return;
    }
}

size_t FairPlaces::heldFrom(const std::string& peer) const {
    const std::string address = PeerSource::of(peer);
    size_t count = 0;
    for (const Place& place : places_) count += !place.cut && place.address == address;
    return count;
}

size_t FairPlaces::held() const {
    size_t count = 0;
    for (const Place& place : places_) count += !place.cut;
    return count;
}

size_t FairPlaces::ending() const { return places_.size() - held(); }
