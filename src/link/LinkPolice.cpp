#include "link/LinkPolice.h"

#include <algorithm>
#include <chrono>

#include <wx/log.h>

#include "foundation/DeviceEvent.h"
#include "foundation/PeerLog.h"
#include "foundation/StateBits.h"
#include "link/ProtocolPeer.h"

namespace {
// A wait for the drop budget lasts at least this long, so that a link whose drops are small is handled in a
// few batches a second, not woken for each drop.
constexpr auto leastDropPause = std::chrono::milliseconds(100);
}  // namespace

LinkPolice::LinkPolice(ProtocolPeer* peer, const DropBudget::Limits& drops, const EventLane::Limits& events)
    : peer_(peer), lane_(EventLane::create(events)), drops_(drops), deviceCap_(maxDevicesPerServer) {}

LinkPolice::~LinkPolice() {
    lane_->close();  // what still waits goes ahead of anything posted later (the closed state)
}

uint16_t LinkPolice::id() const { return peer_->connectionId(); }

// ---- lines --------------------------------------------------------------------------------------------------

bool LinkPolice::mayShow() {
    size_t heldBack = 0;
    const bool allowed = lineBudget_.admit(PeerLineBudget::Clock::now(), &heldBack);
    if (heldBack > 0) logHeldBack(heldBack);
    return allowed;
}

void LinkPolice::sayHeldBack() {
    if (const size_t heldBack = lineBudget_.takeHeldBack()) logHeldBack(heldBack);
}

void LinkPolice::logHeldBack(size_t count) {
    PeerLog::warning("(ProtocolHandler) connection %u: %zu more log lines and messages caused by the server were left out",
                 unsigned(id()), count);
}

// ---- drops and the pause ------------------------------------------------------------------------------------

void LinkPolice::charge(size_t bytes) {
    // Said once a link, whatever the line budget (the lines of the drops themselves have spent it by then).
    if (drops_.charge(bytes, DropBudget::Clock::now()) && !pauseSaid_.exchange(true))
        PeerLog::warning("(ProtocolHandler) connection %u: the server sends much that is thrown away; its link is read "
                     "more slowly",
                     unsigned(id()));
}

void LinkPolice::waitOutDrops() {
    if (!drops_.inDebt()) return;
    std::unique_lock<std::mutex> lock(pauseMutex_);
    while (!pauseOff_) {
        const auto left = drops_.pauseLeft(DropBudget::Clock::now());
        if (left == DropBudget::Clock::duration::zero()) return;
        pauseLifted_.wait_for(lock, std::max<DropBudget::Clock::duration>(left, leastDropPause));
    }
}

void LinkPolice::liftPause() {
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        pauseOff_ = true;
    }
    pauseLifted_.notify_all();
}

void LinkPolice::payRoomOwed() {
    if (roomOwed_.exchange(false)) peer_->handlerHasRoom();
}

// ---- events for the main thread -----------------------------------------------------------------------------

void LinkPolice::postRecord(const DeviceEvent& device, size_t bytes) {
    switch (lane_->postLatest<EVT_DEVICE_STATE_CHANGE>(device, recordLatest(device))) {
        case EventLane::Posted::Queued:
            break;
        case EventLane::Posted::Replaced:
            charge(bytes);  // the record it replaced was taken in for nothing
            break;
        case EventLane::Posted::Refused:
            floodClose();
            break;
    }
}

EventLane::Latest LinkPolice::recordLatest(const DeviceEvent& device) {
    const bool usedByThisClient = (device.state & DeviceStateBits::inUse) != 0 &&
                                  device.connectionUUID == device.boundConnectionUUID;
    return EventLane::Latest{device.address, uint64_t(device.state) * 2 + (usedByThisClient ? 1 : 0)};
}

void LinkPolice::stopPosting() {
    stopping_ = true;
    lane_->stop();  // a receive thread waiting for room gives up at once
}

void LinkPolice::floodClose() {
    if (stopping_ || floodClosed_.exchange(true)) return;
    lane_->stop();
    PeerLog::error("(ProtocolHandler) connection %u: the server sends more than the program can take in; the "
               "connection is closed",
               unsigned(id()));
    peer_->requestClose();
}

// ---- devices ------------------------------------------------------------------------------------------------

bool LinkPolice::beyondDeviceLimit(const DeviceEvent& device) {
    return deviceCap_.take(device.address, device.state == DeviceStateBits::gone) == DeviceCap::Verdict::Beyond;
}
