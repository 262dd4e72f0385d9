/*
 * Offers the manual list's host:port entries as TCP transports and keeps the list in step with add
 * and remove events. connectToHubs reads the list and passes each entry through parseEntry. offer
 * then builds a transport, ties its lines before login to the shared budget and hands it over with
 * signalServerFound. addServer and removeManualServer edit the list through ManualHubList, and
 * addServer also offers a new entry at once.
 */
#include "discovery/ManualLookupService.h"

#include <wx/log.h>

#include "discovery/ManualHubList.h"

#include <wx/log.h>

#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/EventBus.h"
#include "foundation/NexlumeAddress.h"
#include "foundation/HostPortPayload.h"
#include "foundation/HostPortText.h"
#include "link/TCPTransport.h"

namespace {

// Stored entries whose refusal is logged once a run; more are skipped without a line.
const size_t kRefusalsNoted = 64;

// The entry as it is stored: an IPv6 address in brackets, lower-cased.
wxString entryFor(const wxString& host, int port) { return HostPortText::joinHostPort(host, port).Lower(); }

}  // namespace

ManualLookupService::ManualLookupService(Application* app, TimerService& timers, std::chrono::milliseconds startDelay)
    : LookupService(app, "Manual", "Manually specify servers") {
    bindEvents();
    // The callback captures nothing and only queues EVT_START_MANUAL_LOOKUP, so the start itself
    // runs on the main thread.
    delayedStart = timers.once(startDelay, [] { Bus::postSignal<EVT_START_MANUAL_LOOKUP>(); });
}

ManualLookupService::~ManualLookupService() { delayedStart.cancel(); }

void ManualLookupService::shutdown() {
    // Cancelling keeps a start that has not fired from being queued; the unbinding after it drops
    // the handler for one already queued.
    delayedStart.cancel();
    LookupService::shutdown();
    unbindEvents();
}

void ManualLookupService::bindEvents() {
    if (ownEventsBound) return;
    subscriptions_.add<EVT_MANUAL_LOOKUP_ADD_SERVER>(this, &ManualLookupService::handleManualLookupAddServerEvent);
    subscriptions_.add<EVT_START_MANUAL_LOOKUP>(this, &ManualLookupService::handleStartManualLookupEvent);
    subscriptions_.add<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(this, &ManualLookupService::handleManualLookupRemoveServerEvent);
    ownEventsBound = true;
}

void ManualLookupService::unbindEvents() {
    if (!ownEventsBound) return;
    subscriptions_.clear();
    ownEventsBound = false;
}

void ManualLookupService::start() { connectToHubs(); }
void ManualLookupService::stop() {}
void ManualLookupService::refresh() { connectToHubs(); }

void ManualLookupService::handleStartManualLookupEvent(wxThreadEvent&) { start(); }

void ManualLookupService::connectToHubs() {
    const wxArrayString entries = wxSplit(app->configReadString(ManualHubList::key, wxString()), ',', '\0');
    for (const wxString& entry : entries) {
        wxString host, why;
        int port = 0;
        // Entries refused with no reason (rendezvous addresses, no ':', a bad port) are passed
        // over silently; only a bad host is logged.
        if (parseEntry(entry, &host, &port, &why))
            offer(host, port, entry);
        else if (!why.empty())
            noteRefusedEntry(why);
    }
}

bool ManualLookupService::parseEntry(const wxString& entry, wxString* host, int* port, wxString* why) {
    if (NexlumeAddress::isNexlumeAddress(entry)) return false;
    // Splitting at the last ':' keeps a bracketed IPv6 host whole: "[::1]:47330" gives host
    // "[::1]" and port 47330.
    const int colon = entry.Find(':', true);
    if (colon == wxNOT_FOUND) return false;
    const wxString portText = entry.Mid(colon + 1);
    if (portText.empty() || !portText.IsNumber()) return false;  // digits only, no sign or blanks
    unsigned long number = 0;
    // Example: "host:0" and "host:70000" end here, with why left empty.
    if (!portText.ToULong(&number, 10) || number == 0 || number > 65535) return false;
    // Nothing that cannot be a host reaches a resolver (an IPv6 address older versions stored without
    // brackets still can).
    const wxString hostText = entry.Left(colon);
    if (!HostPortText::isHostText(hostText)) {
        if (why) *why = HostPortText::whyNotAHost(hostText);
        return false;
    }
    *host = HostPortText::bracketed(hostText);
    *port = static_cast<int>(number);
    return true;
}

void ManualLookupService::noteRefusedEntry(const wxString& why) {
    // The set keys on the reason text and is not cleared here, so each distinct reason is logged
    // once for the service's life, and once 64 are noted no further ones are.
    if (refusalsNoted_.size() >= kRefusalsNoted || !refusalsNoted_.insert(why).second) return;
    wxLogWarning("Manual server list: an entry is skipped: %s", why);
}

bool ManualLookupService::usableServer(const wxString& host, int port, wxString* why) {
    if (port < 1 || port > 65535) {
        *why = wxString::Format("\"%d\" is not a port: a port is a number from 1 to 65535.", port);
        return false;
    }
    if (HostPortText::isHostText(host)) return true;
    *why = HostPortText::whyNotAHost(host);
    return false;
}

void ManualLookupService::offer(const wxString& host, int port, const wxString& label) {
    // Example: with the setting "7574", an entry on port 7574 is offered with TLS and one on 7575
    // without.
    const bool secure = containsPort(port, app->configReadString(SettingDefaults::sslPort));
    auto transport = std::make_unique<TCPTransport>(-1, app, host, port, secure);
    countLinesBeforeLogin(transport.get());
    signalServerFound(std::move(transport), label);
}

void ManualLookupService::countLinesBeforeLogin(Transport* transport) const {
    // The lambda keeps its own copy of the shared pointer, so the budget stays alive for any
    // transport that outlives the service.
    std::shared_ptr<PeerLineBudget> budget = linesBeforeLogin_;
    transport->routeLinesBeforeLogin([budget](const wxString& line) {
        size_t heldBack = 0;
        // admit decides whether this line goes out and may report a count of lines left out, which
        // is logged ahead of the line.
        const bool passes = budget->admit(PeerLineBudget::Clock::now(), &heldBack);
        if (heldBack > 0)
            wxLogMessage("Manual server list: %zu more log lines of servers that did not log in were left out", heldBack);
        if (passes) wxLogMessage("%s", line);
    });
}

bool ManualLookupService::containsPort(int port, const wxString& list) {
    // Each piece must convert wholly: with "7574,8443", port 8443 matches, while a piece "75740"
    // never matches 7574.
    for (const wxString& piece : wxSplit(list, ',', '\0')) {
        long number = 0;
        if (piece.ToLong(&number, 10) && number == port) return true;
    }
    return false;
}

void ManualLookupService::handleManualLookupAddServerEvent(wxThreadEvent& event) {
    event.Skip();
    auto added = Bus::payloadOf<EVT_MANUAL_LOOKUP_ADD_SERVER>(event);
    if (!added) return;
    // The dialog and the command check what they send; a serialized event from a script is checked here.
    wxString why;
    // Bracketing first lets a bare IPv6 address in the payload pass the same host test as a stored
    // entry's host.
    if (!usableServer(HostPortText::bracketed(added->host), added->port, &why)) {
        wxLogWarning("Manual server list: not added: %s", why);
        return;
    }
    addServer(added->host, added->port);
}

bool ManualLookupService::addServer(const wxString& host, int port) {
    const wxString server = HostPortText::bracketed(host);
    const wxString entry = entryFor(server, port);
    const ManualHubList::Change change = ManualHubList::add(*app, entry);
    // Already listed: the next refresh offers it.
    if (change != ManualHubList::Change::Unchanged) offer(server, port, entry);
    // Made and NotSaved both offer the server now, since the list may have changed even when the
    // write failed; only NotSaved returns false.
    return change != ManualHubList::Change::NotSaved;
}

void ManualLookupService::handleManualLookupRemoveServerEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto removed = Bus::payloadOf<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(event))
        removeManualServer(removed->host, removed->port);
}

bool ManualLookupService::removeManualServer(const wxString& host, int port) {
    // The entry as it is written now, and as older versions wrote an IPv6 address (without brackets).
    const wxString bare = HostPortText::resolverHost(host);
    bool saved = ManualHubList::remove(*app, entryFor(host, port)) != ManualHubList::Change::NotSaved;
    // When the unbracketed host holds a ':', the entry without brackets is removed too, e.g.
    // "::1:47330" for "[::1]" and 47330; a failed first write skips this second edit.
    if (saved && bare.find(':') != wxString::npos)
        saved = ManualHubList::remove(*app, wxString::Format("%s:%d", bare, port).Lower()) !=
                ManualHubList::Change::NotSaved;
    return saved;
}
