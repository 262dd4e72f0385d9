// DiskUnmounter: unmounts USB disks off the main thread and outside every lock of the bridge. Each job is
// an unmount (a system tool that may take up to a minute) and what follows it (sending the stop-using
// request), run in the order given on the unmounter's one thread.
//
// Ownership: owned by the bridge; owns its thread (started with the first job) and the jobs waiting.
// Threading: add() from any thread; stop() (and the destructor) from the owner's thread: it abandons the
// unmount that runs (the unmount is handed a flag that turns true then, and stops waiting for its tool),
// runs what follows each job without the unmounts not yet started, and joins the thread, so a stop never
// waits for a tool's time limit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "driver/DriverThread.h"
#include "foundation/BlockingQueue.h"

class DiskUnmounter {
public:
    DiskUnmounter() = default;
    ~DiskUnmounter() { stop(); }
    DiskUnmounter(const DiskUnmounter&) = delete;
    DiskUnmounter& operator=(const DiskUnmounter&) = delete;

    // Runs the unmount; it gives up as soon as `abandon` turns true.
    using Unmount = std::function<void(const std::atomic<bool>& abandon)>;

    // Queues `unmount`, then `then`. After stop() `then` runs at once on the caller's thread and `unmount`
    // not at all; when no thread can be started, both run on the caller's thread.
    void add(Unmount unmount, std::function<void()> then);
    void stop();

private:
    struct Job {
        Unmount unmount;
        std::function<void()> then;
    };
    void run();

    std::mutex mutex_;  // guards started_ and stopped_; never held while a job runs
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> abandon_{false};  // set by stop(): the unmount that runs gives up
    BlockingQueue<Job> jobs_;  // a null job ends the thread
    DriverThread thread_;
};
