#include "discovery/ReverseConnectionLimits.h"

ReverseConnectionLimits::ReverseConnectionLimits(size_t perAddress, size_t total)
    : perAddress(perAddress), total(total), shared_(std::make_shared<Shared>(total, perAddress)) {}

std::shared_ptr<void> ReverseConnectionLimits::admit(const std::string& address, std::function<void()> cut,
                                                     Outcome* outcome) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    *outcome = shared_->places.take(address);
    if (outcome->verdict != Verdict::Admitted && outcome->verdict != Verdict::TookOldest) return nullptr;
    if (outcome->verdict == Verdict::TookOldest) {
        auto found = shared_->cuts.find(outcome->cut);
        if (found != shared_->cuts.end()) {
            if (found->second) found->second();
            shared_->cuts.erase(found);
        }
    }
    const FairPlaces::Id place = outcome->place;
    shared_->cuts[place] = std::move(cut);
    std::shared_ptr<Shared> shared = shared_;
    // The deleter gives the place back; the ticket points at the places only so that it tests as set.
    return std::shared_ptr<void>(static_cast<void*>(shared.get()), [shared, place](void*) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->places.giveBack(place);
        shared->cuts.erase(place);
    });
}

size_t ReverseConnectionLimits::heldFrom(const std::string& address) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->places.heldFrom(address);
}

size_t ReverseConnectionLimits::held() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->places.held();
}
