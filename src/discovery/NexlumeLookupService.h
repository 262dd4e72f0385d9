// NexlumeLookupService ("Nexlume Lookup"): reaches servers by rendezvous address (base58 id "-" base58
// PIN) through the rendezvous service. Rendezvous addresses share /Settings/ManualHubs with host:port
// entries; this service takes the rendezvous ones.
//
// It keeps the client's own rendezvous identity (/Transport/NexlumeId, /Transport/NexlumePin; made on
// first start: the id from the system's random source, the PIN from the CTR-DRBG generator, never all
// zero), runs a refresh loop (1 s after start, then about every 9 s) that starts one attempt per address
// whose server is not connected and that has no attempt running, and turns each peer path an attempt
// makes into a NexlumeTransport handed to the connection manager. Events: 23 adds an address, 24 removes
// one (also posted when the rendezvous service reports a wrong PIN), 94 carries a ready peer path. An
// added address is tried at once (the refresh loop runs a pass without waiting for its next turn).
// The service host (/Transport/NexlumeHostname) has no default: while it is empty, or longer than 254
// bytes, or the port text (/Transport/NexlumePort, default "443") is longer than 8 bytes, nothing is sent.
//
// Threading: constructor, handlers, start/stop/shutdown on the main thread. The passes run on the program's
// timer thread (a timer of `timers`); each attempt runs its RendezvousClient on a thread of its own (which
// runs the client's transmit and receive threads; its pings are a timer too), and a timer ends it after at
// most 7 s. stop() ends the passes and every attempt and joins them (about 1.5 s at most). Attempt callbacks
// only touch their attempt, post events and log.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "discovery/LookupService.h"
#include "discovery/RendezvousRandom.h"
#include "foundation/EventBus.h"
#include "foundation/TimerService.h"

class NexlumeLookupService : public LookupService {
public:
    // Answers whether a connected server reports this 16-byte rendezvous id (feature enabled and available).
    using ConnectedQuery = std::function<bool(const unsigned char* id)>;

    // Reads the host and port, binds EVT_NEXLUME_LOOKUP_ADD_SERVER, EVT_NEXLUME_LOOKUP_REMOVE_SERVER and
    // EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE, seeds the generator and starts. `timers` (not owned)
    // outlive the service.
    NexlumeLookupService(Application* app, TimerService& timers, ConnectedQuery isConnected);
    ~NexlumeLookupService() override;

    void shutdown() override;  // stop, leave the control requests and unbind the service's own events
    void start() override;     // loads the identity and starts the passes
    void stop() override;      // ends the passes and every attempt, and waits for them
    void refresh() override {}

    // Loads or makes the own id and PIN (written back when made or replaced).
    void loadNexlumeId();
    const std::array<uint8_t, 16>& ownId() const { return ownId_; }
    const std::array<uint8_t, 4>& ownPin() const { return ownPin_; }

    // Main thread: adds a rendezvous address to the manual list (unless it is there) and tries it at once
    // (EVT_NEXLUME_LOOKUP_ADD_SERVER does the same); removes every equal entry (EVT_NEXLUME_LOOKUP_REMOVE_SERVER).
    // False when the changed list could not be saved.
    bool addAddress(const wxString& address);
    bool removeAddress(const wxString& address);

    void handleNexlumeLookupAddServerEvent(wxThreadEvent& event);
    void handleNexlumeLookupRemoveServerEvent(wxThreadEvent& event);
    void handleNexlumeRendezvousConnectionAvailableEvent(wxThreadEvent& event);

    // The label a found server is reported under: the serial it sent, or the base58 peer id when it sent
    // none or only echoed ours.
    static wxString labelFor(const wxString& serial, const uint8_t* peerId);

private:
    struct Attempt;
    void bindOwnEvents();
    bool makePin(std::array<uint8_t, 4>* pin);
    bool serviceHostUsable();
    // One pass (the timer thread): reaps the attempts that ended, starts one for each address without.
    void runPass();
    void startAttempt(const wxString& address, const std::array<uint8_t, 16>& id, const std::array<uint8_t, 4>& pin);
    void runAttempt(Attempt* attempt);
    // Joins the attempts that ended (`all`: ends every attempt first, and joins it).
    void reapAttempts(bool all);

    ConnectedQuery isConnected_;
    wxString hostname_;
    wxString port_;
    std::array<uint8_t, 16> ownId_{};
    std::array<uint8_t, 4> ownPin_{};
    std::array<uint8_t, 4> registrationValue_{};
    bool identityReady_ = false;
    RendezvousRandom random_;
    TimerService& timers_;
    std::atomic<bool> refreshStop_{true};
    std::mutex attemptsMutex_;
    std::map<wxString, std::unique_ptr<Attempt>> attempts_;  // by address; guarded by attemptsMutex_
    // The passes: 1 s after the start, then 9 s after the end of each; an added address arms it at once.
    // Main thread (the holder); declared after what the passes use.
    TimerService::Timer passes_;
    // the service's own bindings (23, 24, 94); unbinds itself last
    Bus::Subscriptions subscriptions_;
};
