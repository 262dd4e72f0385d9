// ListenFor: one later outcome that a command request waits for after the main thread has answered it:
// a device coming into use by this client or going out of use, or a server's reverse-client list.
//
// Ownership: shared by the waiting endpoint thread and the IPCServer's listeners list (std::shared_ptr).
// Threading: complete*/cancel from any thread (the main thread in practice); waitUntil on the endpoint
// thread. Every member that is not under the mutex is fixed at construction.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <wx/object.h>
#include <wx/string.h>

class ListenFor : public wxObject {
public:
    enum USE_TYPE { USE = 0, STOP_USING = 1 };
    enum class Outcome { Done, TimedOut, Cancelled };

    // A device outcome: the device `address` on `connectionId` reaching the state that `type` names.
    ListenFor(uint32_t address, uint16_t connectionId, USE_TYPE type);
    // A reverse-client-list outcome for `serverSerial`; its result replaces the command's answer.
    explicit ListenFor(const wxString& serverSerial);

    const uint32_t deviceAddress;
    const uint16_t connectionId;
    const wxString serverSerial;
    const wxString failureText;  // "FAILED"
    const USE_TYPE useType;
    const bool hasResult;

    // Marks the outcome as arrived (with its result text) and wakes the waiter. Later calls change nothing.
    void complete();
    void completeWithResult(const wxString& result);
    // The same with the result as UTF-8 bytes shared with its sender (a large list is not copied here).
    void completeWithResult(std::shared_ptr<const std::string> resultUtf8);
    // Ends the wait without the outcome (server shutting down).
    void cancel();

    // Why the command failed when its outcome did not come in time, for the log: what the client waited for.
    wxString missingOutcome() const;

    // Waits until the outcome arrives, the wait is cancelled or `deadline` passes (one absolute deadline:
    // early wake-ups do not extend it). On Done, `resultUtf8` receives the result as UTF-8 bytes.
    Outcome waitUntil(std::chrono::steady_clock::time_point deadline, std::string* resultUtf8);

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool done_ = false;
    bool cancelled_ = false;
    std::shared_ptr<const std::string> result_;  // UTF-8; set once, copied out by the waiter
};
