// CommandOutcomes: the later outcomes that some commands wait for after their answer (ListenFor): a use or
// a stop-using completed by the device's next record, a reverse-client list by the server's answer. The
// main thread takes an outcome when it runs such a command and completes outcomes from the state events;
// the requesting endpoint thread waits for its outcome (bounded) and releases it.
//
// Ownership: owned by the IPCServer; holds the outcomes it hands out (shared with their waiters). Binds
// EVT_DEVICE_STATE_CHANGE and EVT_LIST_REVERSE_CLIENTS_ACK in bind() until unbind() or its destruction.
// Threading: take*, complete* and the event handlers on the main thread; wait, release, count and
// cancelAll from any thread (one mutex guards the list).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "foundation/EventBus.h"
#include "ipc/ListenFor.h"

class CommandOutcomes : public wxEvtHandler {
public:
    void bind();
    void unbind();

    // Main thread: a new outcome in the list (already cancelled once cancelAll() ran).
    std::shared_ptr<ListenFor> takeDevice(uint32_t address, uint16_t connectionId, ListenFor::USE_TYPE type);
    std::shared_ptr<ListenFor> takeListReverse(const wxString& serverSerial);
    // Removes every occurrence of `outcome` from the list.
    void release(const std::shared_ptr<ListenFor>& outcome);
    // What a command that waited answers: a text, or the outcome's result as UTF-8 bytes (a list).
    struct Reply {
        wxString text;
        std::string utf8;  // in place of `text` when inUtf8
        bool inUtf8 = false;
    };
    // Endpoint thread: waits up to `wait` for `outcome`. Replies with the outcome's result (a list) or
    // `answer` when it arrived, `shuttingDown` when the wait was cancelled, and the outcome's failure text
    // when the time ran out (`*timedOut` then true, else false).
    Reply wait(const std::shared_ptr<ListenFor>& outcome, const wxString& answer, std::chrono::milliseconds wait,
               const wxString& shuttingDown, bool* timedOut);
    // Ends every wait and cancels later outcomes at once.
    void cancelAll();
    // How many outcomes requesting threads still wait for.
    size_t pending();

    // Completes the device outcomes of (address, connectionId). `inUse` is the in-use bit of the device's
    // state; `inUseByThisClient` whether this client holds it.
    void completeDevice(uint32_t address, uint16_t connectionId, bool inUse, bool inUseByThisClient);
    // Completes every reverse-client-list outcome of exactly `serverSerial` with `list`.
    void completeListReverse(const wxString& serverSerial, const wxString& list);
    // The same with the list as UTF-8 bytes, shared, not copied (the list event's own).
    void completeListReverse(const wxString& serverSerial, const std::shared_ptr<const std::string>& listUtf8);

private:
    std::shared_ptr<ListenFor> add(std::shared_ptr<ListenFor> outcome);
    // Handlers: complete the outcomes the event answers, then pass it on.
    void handleDeviceEvent(wxThreadEvent& event);
    void handleListReverseClientsAck(wxThreadEvent& event);

    std::mutex lock_;
    bool cancelled_ = false;                          // guarded by lock_
    std::vector<std::shared_ptr<ListenFor>> list_;    // guarded by lock_
    Bus::Subscriptions subscriptions_;                // unbinds itself last
};
