// ManualLookupService ("Manual"): offers every host:port entry of the user's manual server list
// (/Settings/ManualHubs, entries separated by ",") once shortly after construction and again at every
// start or refresh; adds entries on EVT_MANUAL_LOOKUP_ADD_SERVER and removes them on EVT_MANUAL_LOOKUP_REMOVE_SERVER.
// Rendezvous addresses in the same list belong to the rendezvous service and are skipped. An entry whose port is
// listed in /General/SSLPort (default "7574") is offered with TLS.
//
// Other local users may add entries (over the command interface), and every entry that does not log in is
// tried again at every refresh: the log lines of the list's connections before their login (their start,
// a connect that failed, an end before the login) share one budget however many entries there are
// (PeerLineBudget: the first lineBurst go out, then about one a second, with a count of those left out), and
// a name in them is cut to the length a host name can have (LogLineText::name).
//
// Threading: everything on the main thread except the delayed start, a timer of the program's timer service
// (not owned) that queues EVT_START_MANUAL_LOOKUP (96) from the timer thread; shutdown() and the destructor
// end it.
#pragma once

#include <chrono>
#include <memory>
#include <set>

#include "discovery/LookupService.h"
#include "foundation/EventBus.h"
#include "foundation/PeerLineBudget.h"
#include "foundation/TimerService.h"

class ManualLookupService : public LookupService {
public:
    static constexpr size_t lineBurst = 32;  // the list's lines before a login that go out at once

    // Binds EVT_MANUAL_LOOKUP_ADD_SERVER, EVT_START_MANUAL_LOOKUP and EVT_MANUAL_LOOKUP_REMOVE_SERVER and starts the
    // delayed start (`startDelay`, one second in the program) on `timers` (not owned; they outlive the service).
    ManualLookupService(Application* app, TimerService& timers,
                        std::chrono::milliseconds startDelay = std::chrono::seconds(1));
    ~ManualLookupService() override;

    // Ends the delayed start, leaves the control requests (the router passes the service over) and unbinds
    // the service's own three events.
    void shutdown() override;
    void start() override;    // offers every list entry
    void stop() override;     // nothing: the list is always offered
    void refresh() override;  // offers every list entry
    bool labelsAreSerials() const override { return false; }  // labels are the "host:port" entries

    // Offers every host:port entry of /Settings/ManualHubs, in list order.
    void connectToHubs();
    // Adds the lower-cased "host:port" to the list (unless it is there) and offers the server
    // (EVT_MANUAL_LOOKUP_ADD_SERVER does the same, for a usableServer). An IPv6 address is stored and
    // offered in brackets ("[::1]:47330"); the caller has checked the entry. False when the changed list
    // could not be saved.
    bool addServer(const wxString& host, int port);
    // Removes every entry equal to the lower-cased "host:port" (an IPv6 address also as older versions
    // stored it, without brackets); writes the list only when one matched. False when the changed list could
    // not be saved.
    bool removeManualServer(const wxString& host, int port);
    // True when one comma-separated piece of `list` is, as a whole, the decimal number `port`.
    static bool containsPort(int port, const wxString& list);
    // Splits a list entry "host:port" at its last ":"; the host comes back in the form it is offered in
    // (an IPv6 address in brackets). False for a rendezvous address, an entry without ":", a port text that
    // is not wholly a decimal number from 1 to 65535 (all three with `why` left empty: skipped without a
    // word), and for a host text that is no host name or IP address (`why` says so, for the log).
    static bool parseEntry(const wxString& entry, wxString* host, int* port, wxString* why = nullptr);
    // A server that may be added: a host name or an IP address (HostPortText::isHostText) and a port from
    // 1 to 65535. False with the reason in `why`.
    static bool usableServer(const wxString& host, int port, wxString* why);

    void handleManualLookupAddServerEvent(wxThreadEvent& event);
    void handleStartManualLookupEvent(wxThreadEvent& event);
    void handleManualLookupRemoveServerEvent(wxThreadEvent& event);

private:
    void bindEvents();
    void unbindEvents();
    void offer(const wxString& host, int port, const wxString& label);
    // Logs why a stored entry is skipped, once a run per entry and for at most a few entries.
    void noteRefusedEntry(const wxString& why);
    // The lines of `transport`'s connection until its login is answered count against linesBeforeLogin_.
    void countLinesBeforeLogin(Transport* transport) const;

    bool ownEventsBound = false;
    TimerService::Timer delayedStart;  // queues EVT_START_MANUAL_LOOKUP once
    std::set<wxString> refusalsNoted_;  // main thread
    // Shared with the transports offered (a connection may outlive the service); locked: any thread.
    const std::shared_ptr<PeerLineBudget> linesBeforeLogin_ = std::make_shared<PeerLineBudget>(lineBurst);
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
