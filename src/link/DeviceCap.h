// DeviceCap: how many devices of one server a link passes on. A record of a device already known, or of a
// new device while fewer than `limit` are known, goes on and the device is known from then on; a record that
// says a device is gone goes on and the device is known no more. The first record beyond the cap goes on
// too, so that the state mirror sees that the server passed it (it says so once), but its device is not
// known for it; every later record of a device not known while the cap is full is to be dropped, for the
// link's whole life.
//
// A pure policy: no I/O, thread or clock of its own. Memory: one address per known device, at most `limit`.
// Threading: none; its owner calls it from one thread at a time (the link's handlers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

class DeviceCap {
public:
    // What becomes of a device record.
    enum class Verdict {
        Within,       // goes on: a known device, a new one within the cap, or a device gone
        FirstBeyond,  // goes on: the first record beyond the cap (its device is not known for it)
        Beyond,       // to be dropped: a later record beyond the cap
    };

    explicit DeviceCap(size_t limit) : limit_(limit) {}

    // The record of the device at `address` (`gone`: it says the device is gone).
    Verdict take(uint32_t address, bool gone);
    // Devices known now.
    size_t known() const { return addresses_.size(); }

private:
    const size_t limit_;
    std::unordered_set<uint32_t> addresses_;  // devices with a record that did not say they are gone
    bool passed_ = false;                     // the first record beyond the cap went on
};
