/*
 * Tries the rendezvous addresses in the manual server list. While the service is started, a
 * repeating pass (first kFirstPass after start, then kBetweenPasses after each) starts an attempt
 * for every decodable address not yet connected: a thread running a RendezvousClient for at most
 * kAttemptLimit. Attempts sit in attempts_, one per address, under attemptsMutex_; each pass first
 * reaps those that finished, and stop() ends and joins them all. A ready connection comes back to
 * the main thread as EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE and becomes a NexlumeTransport
 * handed over with signalServerFound. Each start reads the service's own id and PIN from the
 * settings, making and saving new ones when they are absent or do not decode.
 */
#include "discovery/NexlumeLookupService.h"

#include "discovery/ManualHubList.h"

#include <netdb.h>
#include <sys/random.h>

#include <thread>

#include "foundation/Application.h"
#include "discovery/RendezvousClient.h"
#include "foundation/Base58.h"
#include "foundation/EventBus.h"
#include "foundation/NexlumeAddress.h"
#include "foundation/NexlumeRendezvousConnectionAvailablePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ThreadName.h"
#include "link/MessageFields.h"
#include "link/NexlumeTransport.h"

namespace {
// The serial this client gives the rendezvous service; a peer that reports it, or no serial, is
// labelled by its id instead (labelFor).
const char* const kOwnSerial = "client";
constexpr auto kFirstPass = std::chrono::seconds(1);     // after the start
constexpr auto kBetweenPasses = std::chrono::seconds(9);  // from the end of one pass to the next
constexpr auto kAttemptLimit = std::chrono::seconds(7);   // an attempt gets at most this

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

wxString base58(const uint8_t* bytes, size_t length) {
    return wxString::FromUTF8(Base58::encode(bytes, length).c_str());
}
}  // namespace

// One address's attempt. Members are destroyed in reverse order, so the thread (joined by then)
// goes first, then the limit timer, and the context its callbacks use goes last.
struct NexlumeLookupService::Attempt {
    RendezvousClient::Context context;
    std::atomic<bool> done{false};      // the registration has ended
    std::atomic<bool> finished{false};  // the attempt thread is about to end
    TimerService::Timer limit;          // ends the attempt at its limit; dropped before the context goes
    std::thread thread;                 // runs the attempt's RendezvousClient; joined before the attempt goes

    // Asks the client to end (at the limit, or the service's stop); one whose registration ended ends by itself.
    void end() {
        // A client whose disconnected callback ran has set the stop flag and end mark itself.
        if (done.load()) return;
        context.flags.stop = true;
        context.txQueue.appendEndMark();
    }
};

NexlumeLookupService::NexlumeLookupService(Application* app, TimerService& timers, ConnectedQuery isConnected)
    : LookupService(app, "Nexlume Lookup", "Easily finds USB servers wherever they are"),
      isConnected_(std::move(isConnected)),
      timers_(timers) {
    // The port defaults to "443"; the host has none, and an empty host keeps start() from
    // scheduling passes.
    hostname_ = app->configReadString("/Transport/NexlumeHostname", wxString());
    port_ = app->configReadString("/Transport/NexlumePort", "443");
    bindOwnEvents();
    // A seeding failure is only logged; the id and PIN code also try getrandom when random_ fails.
    if (random_.seedResult() != 0) wxLogMessage("Error %d initializing entropy", random_.seedResult());
    start();
}

NexlumeLookupService::~NexlumeLookupService() { stop(); }

void NexlumeLookupService::bindOwnEvents() {
    if (!subscriptions_.empty()) return;
    subscriptions_.add<EVT_NEXLUME_LOOKUP_ADD_SERVER>(this, &NexlumeLookupService::handleNexlumeLookupAddServerEvent);
    subscriptions_.add<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(this,
                                                        &NexlumeLookupService::handleNexlumeLookupRemoveServerEvent);
    subscriptions_.add<EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE>(
        this, &NexlumeLookupService::handleNexlumeRendezvousConnectionAvailableEvent);
}

void NexlumeLookupService::shutdown() {
    stop();
    LookupService::shutdown();
    subscriptions_.clear();
}

void NexlumeLookupService::start() {
    // refreshStop_ is the running flag: false while started, set again by stop().
    if (!refreshStop_.load()) return;  // already running
    loadNexlumeId();
    refreshStop_ = false;
    // Passes are scheduled only with a usable host and a ready identity; otherwise the service
    // stays idle.
    if (!serviceHostUsable() || !identityReady_) return;
    passes_ = timers_.every(kBetweenPasses, [this] {
        runPass();
        return true;
    });
    passes_.arm(kFirstPass);
}

void NexlumeLookupService::stop() {
    refreshStop_ = true;
    passes_.cancel();  // a pass under way ends first
    reapAttempts(true);
}

bool NexlumeLookupService::serviceHostUsable() {
    if (hostname_.empty()) {
        wxLogMessage("Nexlume: no rendezvous service host is set (/Transport/NexlumeHostname), so rendezvous "
                     "addresses are not tried");
        return false;
    }
    // Lengths are counted in UTF-8 bytes, the form that startAttempt puts into the context.
    if (utf8(hostname_).size() > RendezvousClient::kMaxHost || utf8(port_).size() > RendezvousClient::kMaxPort) {
        wxLogError("Nexlume: the rendezvous service host (at most %d bytes) or port (at most %d bytes) is too long; "
                   "rendezvous addresses are not tried",
                   int(RendezvousClient::kMaxHost), int(RendezvousClient::kMaxPort));
        return false;
    }
    return true;
}

bool NexlumeLookupService::makePin(std::array<uint8_t, 4>* pin) {
    // Up to 64 draws, each from random_ or, when that fails, from getrandom; false as soon as both
    // fail, and a draw of four zero bytes is drawn again.
    for (int tries = 0; tries < 64; ++tries) {
        if (random_.fill(pin->data(), pin->size()) != 0 &&
            getrandom(pin->data(), pin->size(), 0) != ssize_t(pin->size()))
            return false;
        if (*pin != std::array<uint8_t, 4>{}) return true;
    }
    return false;
}

void NexlumeLookupService::loadNexlumeId() {
    // Cleared first, so every early return below leaves start() without passes.
    identityReady_ = false;
    const std::string idText = utf8(app->configReadString("/Transport/NexlumeId", wxString()));
    bool makeId = idText.empty();
    // A stored id that does not decode is replaced by a fresh one, which overwrites the setting.
    if (!makeId && !Base58::decode(idText, ownId_.data(), ownId_.size())) {
        wxLogError("Cannot decode your nexlumeId, regenerating...");
        makeId = true;
    }
    if (makeId) {
        if (getrandom(ownId_.data(), ownId_.size(), 0) != ssize_t(ownId_.size()) &&
            random_.fill(ownId_.data(), ownId_.size()) != 0) {
            wxLogError("Nexlume: no random source for a rendezvous id; rendezvous addresses are not tried");
            return;
        }
        app->configWriteString("/Transport/NexlumeId", base58(ownId_.data(), ownId_.size()));
    }
    const std::string pinText = utf8(app->configReadString("/Transport/NexlumePin", wxString()));
    bool makeNewPin = pinText.empty();
    if (!makeNewPin && !Base58::decode(pinText, ownPin_.data(), ownPin_.size())) {
        wxLogError("Cannot decode your nexlumePin, regenerating...");
        makeNewPin = true;
    }
    if (makeNewPin) {
        if (!makePin(&ownPin_)) {
            wxLogError("Nexlume: no random source for a rendezvous PIN; rendezvous addresses are not tried");
            return;
        }
        app->configWriteString("/Transport/NexlumePin", base58(ownPin_.data(), ownPin_.size()));
    }
    identityReady_ = true;
}

void NexlumeLookupService::runPass() {
    reapAttempts(false);
    for (const wxString& piece : wxSplit(app->configReadString(ManualHubList::key, wxString()), ',', '\0')) {
        // stop() sets refreshStop_, so a pass under way ends before its next address.
        if (refreshStop_.load()) return;
        if (!NexlumeAddress::isNexlumeAddress(piece)) continue;
        // The text before the first '-' is the id and the rest the PIN, each in Base58, as
        // wrongPin also builds it.
        const wxString idText = piece.BeforeFirst('-');
        const wxString pinText = piece.AfterFirst('-');
        std::array<uint8_t, 16> id{};
        std::array<uint8_t, 4> pin{};
        if (!Base58::decode(utf8(idText), id.data(), id.size())) {
            wxLogMessage("Nexlume failed to decode '%s'", idText);
            continue;
        }
        // Checked before the PIN is decoded, so an address already connected is skipped even when
        // its PIN text is bad.
        if (isConnected_ && isConnected_(id.data())) continue;
        if (!Base58::decode(utf8(pinText), pin.data(), pin.size())) {
            wxLogMessage("Nexlume failed to decode '%s'", pinText);
            continue;
        }
        startAttempt(piece, id, pin);
    }
}

void NexlumeLookupService::startAttempt(const wxString& address, const std::array<uint8_t, 16>& id,
                                        const std::array<uint8_t, 4>& pin) {
    std::lock_guard<std::mutex> lock(attemptsMutex_);
    // While an attempt for this address runs, up to kAttemptLimit, no second one starts; once it
    // is reaped the next pass may start another.
    if (attempts_.count(address)) return;  // one attempt per address at a time
    auto attempt = std::make_unique<Attempt>();
    RendezvousClient::Context& context = attempt->context;
    context.mode = 0;
    context.pingInterval = 10;
    context.ownId = ownId_;
    context.ownPin = ownPin_;
    context.registrationValue = registrationValue_;
    context.host = utf8(hostname_);
    context.port = utf8(port_);
    context.serial = kOwnSerial;
    context.peerId = id;
    context.peerPin = pin;
    context.random = &random_;
    Attempt* raw = attempt.get();
    raw->limit = timers_.once(kAttemptLimit, [raw] { raw->end(); });
    raw->thread = ThreadName::start(ThreadRole::RendezvousRun, &NexlumeLookupService::runAttempt, this, raw);
    attempts_[address] = std::move(attempt);
}

// The attempt's thread: runs its client until the registration ends, the limit or the stop.
void NexlumeLookupService::runAttempt(Attempt* attempt) {
    RendezvousClient::Context& context = attempt->context;
    RendezvousClient client(&context, timers_);
    context.log = [](const std::string& line) { wxLogMessage("%s", wxString::FromUTF8(line.c_str())); };
    context.connected = [&client] { client.queuePeerRequest(); };
    context.disconnected = [attempt, &context] {
        // Setting done makes a later end() from the limit timer or stop() do nothing, so no second
        // end mark is appended.
        attempt->done = true;
        context.flags.stop = true;
        context.txQueue.appendEndMark();
    };
    context.authorize = [](const Rendezvous::Value&, uint8_t) {};
    context.wrongPin = [](const Rendezvous::Id& id, const Rendezvous::Pin& pin) {
        const wxString address = base58(id.data(), id.size()) + "-" + base58(pin.data(), pin.size());
        wxLogMessage("%s is no longer a valid Nexlume address, removing...", address);
        // Posted rather than removed here: the list is edited on the main thread, by
        // removeAddress.
        Bus::post<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(StringPayload(address));
    };
    // Runs on the attempt's thread, so the path's fields are copied into a payload for the main
    // thread.
    context.connectionAvailable = [](const RendezvousPath& path) {
        NexlumeRendezvousConnectionAvailablePayload payload;
        payload.socket = path.socket;
        payload.peerAddress = path.peerAddress;
        payload.localAddress = path.localAddress;
        payload.peerId = path.peerId;
        payload.ownKey = path.ownKey;
        payload.peerKey = path.peerKey;
        // The link's bounded fixed-field reader: up to the first NUL, never past the field, and a serial
        // that is not UTF-8 read as Latin-1 rather than lost.
        payload.serial = MessageFields::readFixedText(reinterpret_cast<const unsigned char*>(path.peerSerial.data()),
                                                      path.peerSerial.size());
        payload.handOver = path.handOver ? 1 : 0;
        Bus::post<EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE>(payload);
    };
    client.run();
    // finished is set last, after run() and the queue are done, so a pass reaps and joins only a
    // thread that is ending.
    context.txQueue.clear();
    attempt->finished = true;
}

void NexlumeLookupService::reapAttempts(bool all) {
    // Ended attempts are moved out under the lock and are ended and joined after it is released,
    // so a join, which can wait for a running client, never holds attemptsMutex_ against
    // startAttempt.
    std::map<wxString, std::unique_ptr<Attempt>> ended;
    {
        std::lock_guard<std::mutex> lock(attemptsMutex_);
        for (auto it = attempts_.begin(); it != attempts_.end();) {
            if (all || it->second->finished.load()) {
                ended.insert(std::move(*it));
                it = attempts_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& entry : ended) {
        // With all, each attempt is asked to end first so its join returns; otherwise only
        // attempts that set finished are taken, and their threads are already ending.
        if (all) entry.second->end();
        if (entry.second->thread.joinable()) entry.second->thread.join();
    }
}

void NexlumeLookupService::handleNexlumeLookupAddServerEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto added = Bus::payloadOf<EVT_NEXLUME_LOOKUP_ADD_SERVER>(event)) addAddress(added->string);
}

bool NexlumeLookupService::addAddress(const wxString& address) {
    const ManualHubList::Change change = ManualHubList::add(*app, address);
    // Already listed: true, and no extra pass.
    if (change == ManualHubList::Change::Unchanged) return true;
    passes_.arm(std::chrono::seconds(0));  // a newly added address is tried at once, not at the next pass
    return change != ManualHubList::Change::NotSaved;
}

void NexlumeLookupService::handleNexlumeLookupRemoveServerEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto removed = Bus::payloadOf<EVT_NEXLUME_LOOKUP_REMOVE_SERVER>(event)) removeAddress(removed->string);
}

bool NexlumeLookupService::removeAddress(const wxString& address) {
    // Only the list entry goes; an attempt under way for that address runs to its own end.
    return ManualHubList::remove(*app, address) != ManualHubList::Change::NotSaved;
}

wxString NexlumeLookupService::labelFor(const wxString& serial, const uint8_t* peerId) {
    // Example: the serial "client" or an empty one gives the Base58 text of the peer id; any other
    // serial is the label itself.
    if (serial.empty() || serial == kOwnSerial) return base58(peerId, 16);
    return serial;
}

void NexlumeLookupService::handleNexlumeRendezvousConnectionAvailableEvent(wxThreadEvent& event) {
    auto ready = Bus::payloadOf<EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE>(event);
    if (!ready) return;
    char host[NI_MAXHOST] = {};
    char port[32] = {};
    const socklen_t length = ready->peerAddress.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // NI_NUMERICHOST and NI_NUMERICSERV give the numeric address and port, so no name lookup runs
    // on the main thread.
    getnameinfo(reinterpret_cast<const sockaddr*>(&ready->peerAddress), length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    // TLS here depends on whether a CA file is set, not on the port as in the manual service.
    const bool secure = !app->configReadString("/General/SSLCAFile", wxString()).empty();
    auto transport = std::make_unique<NexlumeTransport>(ready->socket, ready->peerAddress, ready->localAddress, app,
                                           wxString::FromUTF8(host), std::atoi(port), ready->peerId.data(), secure,
                                           ready->ownKey.data(), ready->peerKey.data(), ready->handOver);
    signalServerFound(std::move(transport), labelFor(ready->serial, ready->peerId.data()));
}
