/*
 * Copies the system-log lines of a driver debug period into a private capture file on a worker
 * thread and posts a message box with the outcome. capture queues a marker whose ready time is
 * settleTime ahead and arms an idle timer action for the front entry. That action only wakes the
 * condition variable; the worker takes entries whose time has come and reads and writes outside
 * the lock. stop sets stopping_, cancels the action and joins the worker, which first takes the
 * remaining entries at once.
 */
#include "core/DriverLogCapture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include <wx/log.h>

#include "core/MarkedLineRange.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "platform/PrivateFile.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/ThreadName.h"

namespace {
constexpr int64_t kStyleInformation = MessageBoxStyle::information;
constexpr int64_t kStyleWarning = MessageBoxStyle::warning;
}

DriverLogCapture::DriverLogCapture(DebugLogFiles files, TimerService& timers)
    : files_(std::move(files)), ready_(timers.idle([this] {
          std::lock_guard<std::mutex> lock(mutex_);  // the worker tests and waits under it: no wake-up is lost
          wake_.notify_one();
      })) {}

void DriverLogCapture::capture(const std::string& marker) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        pending_.push_back({marker, Clock::now() + settleTime});
        // The timer is armed only when the queue was empty; otherwise run arms the next entry
        // after taking the front one.
        if (pending_.size() == 1) ready_.armAt(pending_.front().readyAt);
    }
    // The worker starts on the first capture and keeps running until stop; a capture after stop
    // returns before reaching here.
    if (!worker_.joinable()) worker_ = ThreadName::start(ThreadRole::LogCapture, &DriverLogCapture::run, this);
}

void DriverLogCapture::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.cancel();  // not under mutex_: the action takes it
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

std::string DriverLogCapture::messageFor(const Outcome& outcome, const DebugLogFiles& files) {
    const std::string nothing = "Debug mode has ended, but nothing was captured: ";
    if (!outcome.logRead)
        return nothing + "the system log\n" + files.systemLog + "\ncannot be read (" + outcome.logError + ").";
    if (!outcome.written)
        return "Debug mode has ended, but its lines could not be written to\n" + files.capture + "\n(" +
               outcome.writeError + ").";
    if (outcome.lines == 0)
        return nothing + "the system log\n" + files.systemLog +
               "\nholds no line of this debug period (the USB driver marks its start and its end there).";
    // Example: 3 lines give "3 lines"; exactly one gives "1 line".
    const std::string count = outcome.lines == 1 ? "1 line" : std::to_string(outcome.lines) + " lines";
    return "Debugging information can be found on this machine in\n" + files.capture + "\n\n" + count +
           " of the system log: the USB messages the driver logged from the start of this debug period to its end.";
}

// Takes the captures in turn, each once it is ready (or at once when stopping).
void DriverLogCapture::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] {
            // The predicate is rechecked on every wake-up, so a spurious or early wake does not
            // take an entry that is not yet ready.
            return stopping_ || (!pending_.empty() && pending_.front().readyAt <= Clock::now());
        });
        if (pending_.empty()) return;  // stopping, nothing left
        const std::string marker = std::move(pending_.front().marker);
        pending_.pop_front();
        // The next entry's timer is armed under the lock; while stopping it is not armed, because
        // the wait no longer needs it.
        if (!pending_.empty() && !stopping_) ready_.armAt(pending_.front().readyAt);
        lock.unlock();
        // The capture runs unlocked, so capture() can queue more markers meanwhile.
        captureNow(marker);
        lock.lock();
    }
}

void DriverLogCapture::captureNow(const std::string& marker) {
    ::sync();
    Outcome outcome;
    std::string kept;
    std::ifstream log(files_.systemLog, std::ios::binary);
    outcome.logRead = bool(log);
    if (log) {
        // MarkedLineRange decides for each line, in order, whether it falls inside this marker's
        // range.
        MarkedLineRange range(marker);
        for (std::string line; std::getline(log, line);)
            if (range.take(line)) {
                kept += line + '\n';
                ++outcome.lines;
            }
    } else {
        outcome.logError = std::strerror(errno);
        wxLogWarning("Debug capture: the system log %s cannot be read (%s)", wxString::FromUTF8(files_.systemLog),
                     wxString::FromUTF8(outcome.logError));
    }
    // The capture file is replaced even when nothing was kept, leaving it empty.
    outcome.written = PrivateFile::replace(files_.capture, kept, &outcome.writeError);
    if (!outcome.written) wxLogWarning("Debug capture not written: %s", wxString::FromUTF8(outcome.writeError));
    // The information style is used only when the log was read, the file was written and at least
    // one line was kept; otherwise a warning is shown.
    const bool captured = outcome.logRead && outcome.written && outcome.lines > 0;
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(wxString::FromUTF8(messageFor(outcome, files_)),
                                                              captured ? kStyleInformation : kStyleWarning));
}
