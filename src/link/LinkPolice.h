// LinkPolice: what one server link may cost the client, kept apart from the handling of its messages. The
// link's ProtocolHandler decodes and dispatches; before and after, it asks its police: may this line show,
// charge this drop, wait out the pause, may the loop's item be taken, post this event, is this device record
// beyond the cap, is this device bound through the link. The lines it logs are the handler's and say so
// ("(ProtocolHandler) connection N: ...").
//
// Drops: what the handler throws away unread or unused (a type nobody handles, a USB answer for a device not
// bound through this link, a message shorter than its layout, the records of devices beyond
// maxDevicesPerServer after the first of them, a device record that another of the same device took the
// place of before the main thread saw it) is charged to the link's DropBudget, at its bytes and a small
// cost per message. A message of a type nobody handles is dropped by the reader that hands it in, at once,
// unless the link is paused: it never waits in the queue ahead of a USB answer. Once the budget is spent,
// the receive thread waits until it has refilled before it handles the next item, and meanwhile nothing is
// handled on a handing thread: the queue fills (for the data-path loop up to pausedQueueBytes), the loop stops
// reading the link, and the server is held back by its own connection. The stop ends such a wait. The link's
// first pause is said in one line.
//
// Events: what the handler posts for the main thread goes through the link's EventLane, in order: the main
// thread takes a few of this link's events a turn, in turn with the other links and everything else, and a
// device record takes the place of its device's record still waiting when both show the same state and
// this client uses the device in both or in neither (recordLatest), so a server that floods records of its
// devices costs the main thread one record per change it can take (and the record replaced counts as a
// drop). Past 1,024 events waiting, or 32 records replaced since the lane's last turn, the receive thread
// waits, and a link that stays there for 2 s is closed. At the stop, what still waits goes to the
// application's queue, ahead of the connection's closed state.
//
// Lines: the log lines and shown messages a server causes are bounded per connection (PeerLineBudget): the
// first lineBurst of a burst go out, then about one a second, with a count of those left out.
//
// Devices: the records of at most maxDevicesPerServer devices go on (DeviceCap); and the server's USB answers
// reach the driver only for a device bound through this link (a bind answer with success, until its unbind
// answer).
//
// Ownership: one per link, owned by its ProtocolHandler; `peer` (not owned) outlives it. It owns the link's
// event lane and hands what still waits in it to the application's queue when it is destroyed.
// Threading: mayShow(), charge(), the posts, beyondDeviceLimit() and the bound set from the thread that
// handles a message (the receive thread, or a thread that handed one in while the queue was idle: one at a
// time); waitOutDrops() and payRoomOwed() on the receive thread; admit() from the data-path loop (through
// the handler's offer()); paused(), isBound(), liftPause(), stopPosting() and sayHeldBack() from any thread.
// The request side on the main thread asks nothing of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <wx/string.h>

#include "foundation/DropBudget.h"
#include "foundation/EventBus.h"
#include "foundation/EventLane.h"
#include "foundation/PeerLineBudget.h"
#include "link/DeviceCap.h"
#include "link/GuardedAddressSet.h"

class DeviceEvent;
class ProtocolPeer;

class LinkPolice {
public:
    // Log lines and shown messages a server causes that go out at once; after them, about one a second.
    static constexpr size_t lineBurst = 32;
    // While the link's drop budget is spent, the data-path loop's items are taken only while less than this
    // waits: a paused link holds little.
    static constexpr size_t pausedQueueBytes = 64 * 1024;

    // Polices the link of `peer` (not owned), with the limits of its drop budget and of its event lane.
    LinkPolice(ProtocolPeer* peer, const DropBudget::Limits& drops,
               const EventLane::Limits& events = EventLane::serverLink);
    ~LinkPolice();
    LinkPolice(const LinkPolice&) = delete;
    LinkPolice& operator=(const LinkPolice&) = delete;

    // ---- lines
    // True when a log line or shown message the server caused may go out now (within the line budget);
    // first logs the count of those held back when it is due.
    bool mayShow();
    // Logs the count of lines and messages held back and not yet said, if any (the link's last words).
    void sayHeldBack();

    // ---- drops and the pause
    // Charges a drop of `bytes` to the link's drop budget; the charge that first takes it into debt says so.
    void charge(size_t bytes);
    // True while the drop budget is spent: nothing of the link is handled on a handing thread.
    bool paused() const { return drops_.inDebt(); }
    // Receive thread: waits while the drop budget is spent, until it has refilled or liftPause() ends the wait.
    void waitOutDrops();
    // The stop: ends a wait for the drop budget, now and later. Any thread.
    void liftPause();
    // What the data-path loop may do with the item it offers.
    enum class Admission {
        Open,     // the link is not paused
        Paused,   // the link is paused: the item may wait in the queue, it is not handled on the loop
        Refused,  // the link is paused and pausedQueueBytes wait: the loop keeps the item, and the peer hears
                  // after the receive thread's next batch (payRoomOwed())
    };
    // The data-path loop's look before it offers an item; `queuedBytes()` tells what waits in the link's queue,
    // asked only while the link is paused.
    template <class QueuedBytes>
    Admission admit(const QueuedBytes& queuedBytes) {
        if (!drops_.inDebt()) return Admission::Open;
        // Owed before the look at the queue: a batch the receive thread takes after this look ends with the
        // notice (one too many does no harm: the loop only reads again). Only the loop offers, and it offers
        // a refused item again before any other, so a taken item owes nothing.
        roomOwed_.store(true);
        if (queuedBytes() >= pausedQueueBytes) return Admission::Refused;
        roomOwed_.store(false);
        return Admission::Paused;
    }
    // Receive thread, after each batch: tells the peer there is room when an offer was refused since.
    void payRoomOwed();

    // ---- events for the main thread
    // Posts an event of a server message in the link's lane; the link is closed when no room comes.
    template <int Id>
    void post(const Bus::PayloadOf<Id>& payload) {
        if (!lane_->post<Id>(payload)) floodClose();
    }
    // As post(), for a text (and a number in the event's integer).
    template <int Id>
    void postText(const wxString& text, int number) {
        if (!lane_->postText<Id>(text, number)) floodClose();
    }
    // Posts a device record, in place of its device's waiting one where it may (recordLatest); then the one
    // replaced is charged as a drop of `bytes`, the size of the record that came.
    void postRecord(const DeviceEvent& device, size_t bytes);
    // The handler stops: later posts are refused at once, without closing the link, and a post waiting for
    // room gives up. Any thread.
    void stopPosting();

    // ---- devices
    // True when the record of `device` is beyond what the program keeps of a server (DeviceCap): the first
    // such record goes on (the state mirror says so), later ones are to be dropped.
    bool beyondDeviceLimit(const DeviceEvent& device);
    // True when `address` is bound through this link: a bind answer with success came, its unbind answer not.
    bool isBound(uint32_t address) const { return boundDevices_.contains(address); }
    void noteBound(uint32_t address) { boundDevices_.insert(address); }
    void noteUnbound(uint32_t address) { boundDevices_.erase(address); }

private:
    // What a device record is the latest of in the lane (its device) and what must not be lost between two
    // of them (its state, and whether this client uses it): a record takes the place of its device's waiting
    // one of the same kind.
    static EventLane::Latest recordLatest(const DeviceEvent& device);
    // Closes the link (once, with one log line) when the main thread cannot take its events in time.
    void floodClose();
    // Logs how many lines and messages of this server were left out.
    void logHeldBack(size_t count);
    uint16_t id() const;

    ProtocolPeer* const peer_;  // not owned
    // This link's events to the main thread (device records of one device in one state take each other's
    // place), a few a turn; handed to the application's queue when the police goes.
    const std::shared_ptr<EventLane> lane_;
    std::atomic<bool> stopping_{false};            // stopPosting() was called
    std::atomic<bool> floodClosed_{false};         // the flood line was logged and the close requested
    PeerLineBudget lineBudget_{lineBurst};         // lines and shown messages this server causes
    DropBudget drops_;                             // what this server makes the handler throw away
    std::mutex pauseMutex_;
    std::condition_variable pauseLifted_;          // the stop ends a wait for the drop budget
    bool pauseOff_ = false;                        // guarded by pauseMutex_: set at the stop
    std::atomic<bool> roomOwed_{false};            // admit() refused a paused link: tell the peer after a batch
    std::atomic<bool> pauseSaid_{false};           // the line of the link's first pause was logged
    DeviceCap deviceCap_;                          // devices with a record; handlers' thread only
    GuardedAddressSet boundDevices_;               // devices bound through this link, not yet unbound
};
