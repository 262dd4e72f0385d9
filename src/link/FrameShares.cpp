/*
 * Shares one byte pool among links that receive frames. ask() grants a link the bytes it wants
 * when its pool share does not grow, or when it heads the FIFO queue_ and used_ stays within
 * limits_.pool; otherwise it queues the link. hold() and leave() give bytes back, and
 * grantWaiting() then grants from the front of the queue. used_ is the sum of fromPool() of each
 * link's held bytes. A link holding pool bytes while others wait is in the way; judge() marks it
 * overdue once its taken bytes fall behind the floor rate counted from its grant or from when it
 * was pressed.
 */
#include "link/FrameShares.h"

#include <algorithm>

void FrameShares::grant(Link& link, uint64_t want, Clock::time_point now) {
    // used_ changes by the difference in pool share; the reckoning restarts only when the share
    // grows.
    const uint64_t has = fromPool(link.held), needs = fromPool(want);
    used_ = used_ - has + needs;
    if (needs > has) restart(link, now);
    link.held = want;
}

void FrameShares::restart(Link& link, Clock::time_point now) const {
    link.grantedAt = now;
    link.takenAtGrant = link.taken;
    link.pressed = false;  // press() starts its fresh reckoning from here when it is in the way
}

void FrameShares::press(Clock::time_point now) {
    for (auto& [id, link] : links_) {
        if (!inTheWay(link)) {
            link.pressed = false;
        } else if (!link.pressed) {
            // pressedAt is set once, when a link comes in the way, and is reset after it stops
            // being in the way.
            link.pressed = true;
            link.pressedAt = now;
            link.takenAtPress = link.taken;
        }
    }
}

FrameShares::Verdict FrameShares::ask(Id id, uint64_t want, uint64_t taken, Clock::time_point now) {
    Link& link = links_[id];
    link.taken = taken;
    const uint64_t has = fromPool(link.held), needs = fromPool(want);
    // A link may claim free pool only when nobody waits or it heads the queue, so newer asks
    // cannot overtake the front.
    const bool first = queue_.empty() || (link.waiting && queue_.front() == id);
    if (needs <= has || (first && used_ - has + needs <= limits_.pool)) {
        if (link.waiting) queue_.erase(std::find(queue_.begin(), queue_.end(), id));
        link.waiting = false;
        // A smaller want with an unchanged pool share leaves held as it is.
        if (want > link.held || needs < has) grant(link, want, now);
        link.unread = false;
        press(now);
        return Verdict::Granted;
    }
    // unreadSince keeps the time of the first refusal until a grant clears unread.
    if (!link.unread) {
        link.unread = true;
        link.unreadSince = now;
    }
    if (!link.waiting) {
        link.waiting = true;
        queue_.push_back(id);
    }
    link.want = want;
    press(now);
    return Verdict::Waits;
}

bool FrameShares::hold(Id id, uint64_t bytes, uint64_t taken, Clock::time_point now) {
    auto found = links_.find(id);
    // Only lowers held; an equal or larger value returns false and changes nothing.
    if (found == links_.end() || bytes >= found->second.held) return false;
    Link& link = found->second;
    link.taken = taken;
    const uint64_t had = fromPool(link.held), has = fromPool(bytes);
    link.held = bytes;
    used_ -= had - has;
    // Restarts only while the link still draws from the pool.
    if (has > 0 && has < had) restart(link, now);  // a frame ended: the link came on
    press(now);
    return has < had;
}

void FrameShares::took(Id id, uint64_t taken) {
    auto found = links_.find(id);
    if (found != links_.end()) found->second.taken = taken;
}

bool FrameShares::leave(Id id) {
    auto found = links_.find(id);
    if (found == links_.end()) return false;
    const uint64_t had = fromPool(found->second.held);
    used_ -= had;
    if (found->second.waiting) queue_.erase(std::find(queue_.begin(), queue_.end(), id));
    links_.erase(found);
    press(Clock::time_point{});  // only ends reckonings: nobody comes in the way by a leave
    return had > 0;
}

std::vector<FrameShares::Id> FrameShares::grantWaiting(Clock::time_point now) {
    std::vector<Id> granted;
    for (auto at = queue_.begin(); at != queue_.end();) {
        Link& link = links_[*at];
        const uint64_t has = fromPool(link.held), needs = fromPool(link.want);
        // An impossible want stays queued but is skipped, so the links behind it are not blocked.
        if (needs > limits_.pool) {  // never fits: it holds nobody back
            ++at;
            continue;
        }
        // Otherwise strictly FIFO: nothing behind a want that does not fit yet is granted.
        if (used_ - has + needs > limits_.pool) break;  // those behind it wait for it
        grant(link, link.want, now);
        link.waiting = false;
        granted.push_back(*at);
        at = queue_.erase(at);
    }
    press(now);
    return granted;
}

bool FrameShares::inTheWay(const Link& link) const {
    return fromPool(link.held) > 0 && queue_.size() > (link.waiting ? 1u : 0u);
}

FrameShares::Clock::time_point FrameShares::dueOf(const Link& link) const {
    // n bytes of its frame by grace + n / floorRate after its grant, and m more by pressGrace + m / floorRate
    // after someone began to wait for it: due when its progress falls behind either.
    const auto atFloor = [this](uint64_t came) {
        // A floorRate of 0 counts as 1. For example, floorRate 1000000 with 500000 bytes taken
        // since the grant makes the link due at grantedAt + grace + 0.5 s.
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(came) / double(std::max<uint64_t>(limits_.floorRate, 1))));
    };
    const Clock::time_point sinceGrant = link.grantedAt + limits_.grace + atFloor(link.taken - link.takenAtGrant);
    if (!link.pressed) return sinceGrant;
    // The earlier of the grant deadline and the press deadline applies.
    return std::min(sinceGrant, link.pressedAt + limits_.pressGrace + atFloor(link.taken - link.takenAtPress));
}

std::vector<FrameShares::Id> FrameShares::judge(Clock::time_point now) {
    std::vector<Id> found;
    for (auto& [id, link] : links_) {
        // The overdue check comes first, so a link is reported only once while its flag stays set.
        if (link.overdue || !inTheWay(link) || dueOf(link) >= now) continue;  // at the floor rate exactly: in time
        link.overdue = true;
        found.push_back(id);
    }
    return found;
}

FrameShares::Clock::time_point FrameShares::nextDue() const {
    // max() when no link is due.
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, link] : links_)
        if (!link.overdue && inTheWay(link)) next = std::min(next, dueOf(link));
    return next;
}

FrameShares::Wait FrameShares::waitOf(Id id) const {
    auto found = links_.find(id);
    // An empty Wait for an unknown link or one that is not waiting.
    if (found == links_.end() || !found->second.unread) return {};
    return {true, found->second.unreadSince};
}

size_t FrameShares::drawing() const {
    // Counts the links whose held bytes take a share of the pool.
    return size_t(std::count_if(links_.begin(), links_.end(), [this](const auto& entry) { return fromPool(entry.second.held) > 0; }));
}
