/*
 * A one-shot outcome that a requesting thread waits for: the first of complete,
 * completeWithResult, cancel or the deadline in waitUntil settles it under the mutex, and later
 * calls leave it as settled.
 */
#include "ipc/ListenFor.h"

ListenFor::ListenFor(uint32_t address, uint16_t connectionId, USE_TYPE type)
    : deviceAddress(address), connectionId(connectionId), failureText("FAILED"), useType(type), hasResult(false) {}

// The serial form waits for a list text, marked by hasResult; its address fields stay zero.
ListenFor::ListenFor(const wxString& serial)
    : deviceAddress(0), connectionId(0), serverSerial(serial), failureText("FAILED"), useType(USE), hasResult(true) {}

wxString ListenFor::missingOutcome() const {
    if (hasResult) return wxString::Format("the server %s sent no list of its reverse clients", serverSerial);
    return wxString::Format("no record of device %u on connection %u came from its server showing it %s", deviceAddress,
                            unsigned(connectionId), useType == USE ? "in use by this client" : "free");
}

void ListenFor::complete() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_ || cancelled_) return;
    done_ = true;
    cond_.notify_all();
}

void ListenFor::completeWithResult(const wxString& result) {
    completeWithResult(std::make_shared<const std::string>(result.utf8_string()));
}

void ListenFor::completeWithResult(std::shared_ptr<const std::string> resultUtf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_ || cancelled_) return;
    result_ = std::move(resultUtf8);
    done_ = true;
    cond_.notify_all();
}

void ListenFor::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A finished outcome stays finished, so its result is still delivered.
    if (done_) return;
    cancelled_ = true;
    cond_.notify_all();
}

ListenFor::Outcome ListenFor::waitUntil(std::chrono::steady_clock::time_point deadline, std::string* resultUtf8) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also catches a completion that came before the wait began and ignores spurious
    // wake-ups.
    cond_.wait_until(lock, deadline, [this] { return done_ || cancelled_; });
    if (done_) {
        // complete() leaves no result, which reads as an empty string.
        if (resultUtf8) *resultUtf8 = result_ ? *result_ : std::string();
        return Outcome::Done;
    }
    if (cancelled_) return Outcome::Cancelled;
    cancelled_ = true;  // closed: a late completion changes nothing
    return Outcome::TimedOut;
}
