/*
 * Counts reverse connections with FairPlaces and holds addresses back with SourcePenalties, all
 * kept in one Shared block behind one mutex. The limits object and every Ticket point to that
 * block. admit() takes a place and records the connection's cut under that place's id. When a
 * Ticket is destroyed it gives the place back and, if the connection was neither answered nor cut,
 * records a failure against its address. So the cut entries also tell a taken-over place from one
 * that ended by itself.
 */
#include "discovery/ReverseConnectionLimits.h"

ReverseConnectionLimits::ReverseConnectionLimits(size_t perAddress, size_t total,
                                                 const SourcePenalties::Rules& penalties)
    : perAddress(perAddress), total(total), shared_(std::make_shared<Shared>(total, perAddress, penalties)) {}

SourcePenalties::Clock::duration ReverseConnectionLimits::heldBackFor(const std::string& address) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->penalties.refusedFor(address, SourcePenalties::Clock::now());
}

std::shared_ptr<ReverseConnectionLimits::Ticket> ReverseConnectionLimits::admit(const std::string& address, std::function<void()> cut,
                                                     Outcome* outcome) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    *outcome = shared_->places.take(address);
    // Any other verdict has taken no place, so no cut is recorded and the caller gets null with
    // `*outcome` still set.
    if (outcome->verdict != Verdict::Admitted && outcome->verdict != Verdict::TookOldest) return nullptr;
    if (outcome->verdict == Verdict::TookOldest) {
        auto found = shared_->cuts.find(outcome->cut);
        if (found != shared_->cuts.end()) {
            // The old connection's cut runs and its entry is erased under the lock. When that
            // connection's Ticket is destroyed later, it finds no entry and so adds no penalty to
            // its address.
            if (found->second) found->second();
            shared_->cuts.erase(found);
        }
    }
    shared_->cuts[outcome->place] = std::move(cut);
    return std::make_shared<Ticket>(shared_, outcome->place, address);
}

ReverseConnectionLimits::Ticket::Ticket(std::shared_ptr<Shared> shared, FairPlaces::Id place, std::string address)
    : shared_(std::move(shared)), place_(place), address_(std::move(address)) {}

ReverseConnectionLimits::Ticket::~Ticket() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->places.giveBack(place_);
    const bool wasCut = shared_->cuts.erase(place_) == 0;  // a cut place's entry went with the cut
    // answered_ is read here under the same mutex that loginAnswered() holds when setting it.
    if (!answered_ && !wasCut) shared_->penalties.failed(address_, SourcePenalties::Clock::now());
}

void ReverseConnectionLimits::Ticket::streamBroken() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->penalties.brokeStream(address_, SourcePenalties::Clock::now());
}

void ReverseConnectionLimits::Ticket::loginAnswered() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    answered_ = true;
    shared_->penalties.loggedIn(address_);
}

size_t ReverseConnectionLimits::heldFrom(const std::string& address) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->places.heldFrom(address);
}

size_t ReverseConnectionLimits::held() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->places.held();
}
