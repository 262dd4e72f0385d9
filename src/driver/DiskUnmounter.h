// DiskUnmounter: unmounts USB disks off the main thread and outside every lock of the bridge. Each job is
// an unmount (a system tool that may take up to a minute) and what follows it (sending the stop-using
// request), run in the order given on the unmounter's one thread.
//
// Ownership: owned by the bridge; owns its thread (started with the first job) and the jobs waiting.
// Threading: add() from any thread; stop() (and the destructor) from the owner's thread: it lets the job
// that runs end, runs what follows each job not yet started without its unmount, and joins the thread.
#pragma once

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

    // Queues `unmount`, then `then`. After stop() `then` runs at once on the caller's thread and `unmount`
    // not at all; when no thread can be started, both run on the caller's thread.
    void add(std::function<void()> unmount, std::function<void()> then);
    void stop();

private:
    struct Job {
        std::function<void()> unmount;
        std::function<void()> then;
    };
    void run();

    std::mutex mutex_;  // guards started_ and stopped_; never held while a job runs
    bool started_ = false;
    bool stopped_ = false;
    BlockingQueue<Job> jobs_;  // a null job ends the thread
    DriverThread thread_;
};
