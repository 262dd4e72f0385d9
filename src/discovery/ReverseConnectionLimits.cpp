#include "discovery/ReverseConnectionLimits.h"

ReverseConnectionLimits::ReverseConnectionLimits(size_t perAddress, size_t total)
    : perAddress(perAddress), total(total), counts_(std::make_shared<Counts>()) {}

std::shared_ptr<void> ReverseConnectionLimits::admit(const std::string& address, Verdict* verdict) {
    std::lock_guard<std::mutex> lock(counts_->mutex);
    size_t& fromAddress = counts_->perAddress[address];
    if (counts_->total >= total || fromAddress >= perAddress) {
        *verdict = counts_->total >= total ? Verdict::AllFull : Verdict::AddressFull;
        if (fromAddress == 0) counts_->perAddress.erase(address);
        return nullptr;
    }
    ++fromAddress;
    ++counts_->total;
    *verdict = Verdict::Admitted;
    std::shared_ptr<Counts> counts = counts_;
    // The deleter gives the place back; the ticket points at the counters only so that it tests as set.
    return std::shared_ptr<void>(static_cast<void*>(counts.get()), [counts, address](void*) {
        std::lock_guard<std::mutex> lock(counts->mutex);
        auto found = counts->perAddress.find(address);
        if (found != counts->perAddress.end() && --found->second == 0) counts->perAddress.erase(found);
        --counts->total;
    });
}

size_t ReverseConnectionLimits::heldFrom(const std::string& address) const {
    std::lock_guard<std::mutex> lock(counts_->mutex);
    auto found = counts_->perAddress.find(address);
    return found == counts_->perAddress.end() ? 0 : found->second;
}

size_t ReverseConnectionLimits::held() const {
    std::lock_guard<std::mutex> lock(counts_->mutex);
    return counts_->total;
}
