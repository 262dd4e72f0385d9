// BackgroundThread: marks the calling thread as one whose work may wait while the machine is short of
// processor time: bulk work of a server link (decoding large frames, device records) that must not take time
// from the USB data path's own thread, the stand-in driver or the servers when a server floods it. It lowers
// the thread's scheduling weight (a nice value `niceSteps` above the process's, for this thread only); an
// idle machine runs it as fast as before. Where threads have no priority of their own it does nothing.
#pragma once

class BackgroundThread {
public:
    // True when the calling thread's priority was lowered.
    static bool lowerCurrent(int niceSteps = defaultSteps);
    // True on a thread whose priority lowerCurrent() lowered: it should leave work that others wait for (a
    // shared channel's send) to a thread of the ordinary priority.
    static bool currentLowered();
    static constexpr int defaultSteps = 10;
};
