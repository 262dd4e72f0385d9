/*
 * Keeps the discovery services in unique pointers, lends out raw pointers in order, and passes
 * stop and shutdown calls on to each service.
 */
#include "core/LookupServiceList.h"

#include "discovery/LookupService.h"

LookupServiceList::LookupServiceList() = default;

// Defined here, where LookupService is complete, so the unique_ptr members can delete it.
LookupServiceList::~LookupServiceList() = default;

void LookupServiceList::adopt(std::vector<std::unique_ptr<LookupService>> services) {
    for (auto& service : services) services_.push_back(std::move(service));
}

std::vector<LookupService*> LookupServiceList::services() const {
    std::vector<LookupService*> list;
    for (const auto& service : services_) list.push_back(service.get());
    return list;
}

void LookupServiceList::stopAllNow() {
    for (auto& service : services_) service->stop();
}

void LookupServiceList::shutdownAll() {
    for (auto& service : services_) service->shutdown();
}

void LookupServiceList::clear() { services_.clear(); }
