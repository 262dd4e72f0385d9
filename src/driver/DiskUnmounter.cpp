/*
 * Runs unmount jobs in the order added on one thread, started by the first add(). stop() marks the
 * unmounter stopped and abandoned, then appends an end mark, so the thread finishes its queued
 * jobs and is joined.
 */
#include "driver/DiskUnmounter.h"

void DiskUnmounter::add(Unmount unmount, std::function<void()> then) {
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped = stopped_;
        // started_ takes the result of the start, so after a failed start the next add() tries to
        // start the thread again.
        if (!stopped && !started_) started_ = thread_.start(ThreadRole::DiskUnmount, [this] { run(); });
        if (!stopped && started_) {
            jobs_.append(std::make_unique<Job>(Job{std::move(unmount), std::move(then)}));
            return;
        }
    }
    if (!stopped && unmount) unmount(abandon_);  // no thread could be started: the disk still comes first
    if (then) then();
}

void DiskUnmounter::run() {
    bool stopping = false;
    while (std::unique_ptr<Job> job = jobs_.take()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Read again for each job: jobs queued before stop() still run their `then`, but their
            // unmount is skipped.
            stopping = stopped_;
        }
        if (!stopping && job->unmount) job->unmount(abandon_);
        if (job->then) job->then();
    }
}

void DiskUnmounter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        abandon_ = true;
        if (!started_) return;
    }
    jobs_.appendEndMark();
    thread_.join();
}
