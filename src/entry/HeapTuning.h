// HeapTuning: the process heap's settings for the USB data path. A USB message is allocated on one traffic
// thread and freed on another; with the C library's default trim threshold a thread's heap that a burst of
// large messages leaves empty gives its pages back to the system, and the next burst takes them again, one
// page fault per page (a third of the relay's time at 32 requests of 16 KiB in flight). Keeping up to
// keptFreeBytes free at the top of each heap ends that; memory still in use is not changed. Setting the trim
// threshold ends the C library's own raising of its mapping threshold, so that is set too: blocks up to
// mappedFromBytes come from the heaps (a large report built by appending is not mapped and copied anew at
// each step), larger ones (the driver's buffers, a whole administration document) are mapped on their own.
//
// Ownership: none. Threading: call once from main() before any thread starts; a host product that loads
// the program library keeps its own heap settings.
#pragma once

#include <cstddef>

class HeapTuning {
public:
    static constexpr size_t keptFreeBytes = 8 * 1024 * 1024;
    static constexpr size_t mappedFromBytes = 4 * 1024 * 1024;

    // Applies the settings; false when the C library refused them (the defaults stay, nothing else changes).
    static bool applyForTraffic();
};
