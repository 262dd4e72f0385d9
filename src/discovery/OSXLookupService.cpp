/*
 * Runs DNS service discovery browses on a worker thread and turns each resolved instance into a
 * TCPTransport offer. start, stop and refresh change `stopped` and the worker only under `mutex`.
 * The worker starts one browse, polls its socket a second at a time and calls processResult, which
 * runs dnsServiceBrowseReply on the same thread. That callback resolves the added instance and
 * waits for the resolve's answer before returning, so resolves run one after another inside a
 * browse's processResult. The resolve callback sets resolveAnswered, takes the label from the TXT
 * record and offers the host and port.
 */
#include "discovery/OSXLookupService.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "discovery/BrowseFailureNotice.h"
#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/EventBus.h"
#include "foundation/ThreadName.h"
#include "foundation/Translations.h"
#include "link/TCPTransport.h"
#include "platform/SystemDnsSd.h"

namespace {

// Waits until `fd` is readable or `timeoutMs` passed: >0 readable, 0 time-out, <0 error (errno set).
// poll rather than select, so a descriptor number above FD_SETSIZE cannot overrun an fd_set.
int waitReadable(int fd, int timeoutMs) {
    // The loop retries a poll interrupted by a signal with the full timeoutMs again, so the whole
    // wait can last longer than timeoutMs.
    pollfd entry{fd, POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

// Both time-outs are narrowed to uint8_t, so a setting above 255 wraps (256 gives 0). A null dnsSd
// selects the system singleton.
OSXLookupService::OSXLookupService(Application* app, const wxString& name, const wxString& description,
                                   const wxString& serviceType, DnsSd* dnsSd)
    : LookupService(app, name, description),
      resolverTimeout(static_cast<uint8_t>(app->configReadInt(SettingDefaults::bonjourResolverTimeout))),
      serviceType(serviceType),
      lookupTimeout(static_cast<uint8_t>(app->configReadInt(SettingDefaults::bonjourLookupTimeout))),
      dnsSd(dnsSd ? dnsSd : &SystemDnsSd::instance()) {
    // With auto-find off, nothing runs until an explicit start.
    if (app->configReadBool("/General/AutoFind", app->flags.autoFind)) start();
}

OSXLookupService::~OSXLookupService() {
    // The owner stops the service before deleting it; this only guards against a missed stop.
    if (worker) stopLookupThread();
}

void OSXLookupService::start() {
    wxMutexLocker lock(mutex);
    // `stopped` 1 means off and 0 means running, so a repeated start does nothing. The thread is
    // started and the flag changed under one lock, so stop or refresh cannot run between the two
    // steps.
    if (stopped != 1) return;
    startLookupThread();
    stopped = 0;
    wxLogMessage("Auto-find using %s - on", name);
}

void OSXLookupService::stop() {
    wxMutexLocker lock(mutex);
    // Joining the worker here can take up to a second of polling plus a resolve wait that is
    // already under way.
    if (stopped != 0) return;
    stopLookupThread();
    stopped = 1;
    wxLogMessage("Auto-find using %s - off", name);
}

// The setting is read before the lock is taken. Nothing happens while the service is stopped;
// otherwise the current browse is joined and a fresh one starts with its own idle count.
void OSXLookupService::refresh() {
    if (!app->configReadBool("/General/AutoFind", app->flags.autoFind)) return;
    wxMutexLocker lock(mutex);
    if (stopped != 0) return;
    stopLookupThread();
    startLookupThread();
}

void OSXLookupService::startLookupThread() {
    // The stop flag is cleared before the thread exists, so the new routine does not see the
    // previous stop request and return at once.
    stopRequested.exchange(false);
    worker = new std::thread(ThreadName::start(ThreadRole::DnsSdBrowse, &OSXLookupService::lookupThreadRoutine, this));
}

void OSXLookupService::stopLookupThread() {
    // The flag is set before the join so the worker's next one-second poll sees it and leaves its
    // loop, and its browse is released before join returns.
    stopRequested.exchange(true);
    if (!worker) return;
    if (worker->joinable()) worker->join();
    delete worker;
    worker = nullptr;
}

void OSXLookupService::lookupThreadRoutine() {
    // The searching message is cleared as soon as browse returns, whether it succeeded or not, so
    // it shows only while the browse is being set up.
    Bus::postText<EVT_SHOW_MESSAGE>(Translations::getString("PLEASE_WAIT_SEARCHING_HUBS"));
    const wxCharBuffer type = serviceType.mb_str(wxConvLibc);
    DNSServiceRef browseRef = nullptr;
    // When serviceType cannot be converted to the C locale's encoding, the buffer is null and an
    // empty type is passed instead.
    DNSServiceErrorType error = dnsSd->browse(&browseRef, 0, 0, type.data() ? type.data() : "", nullptr,
                                              &OSXLookupService::dnsServiceBrowseReply, this);
    Bus::postText<EVT_SHOW_MESSAGE>(wxString());
    if (error != kDNSServiceErr_NoError) {
        BrowseFailureNotice::shared().report(static_cast<int>(error));
        return;
    }
    const int fd = dnsSd->refSockFd(browseRef);
    if (fd == -1) {
        wxLogMessage("lookupThreadRoutine->DNSServiceRefSocketFD error, returned -1");
        dnsSd->refDeallocate(browseRef);
        return;
    }
    // Replies do not reset this count, so the browse ends after lookupTimeout time-outs in all,
    // whether or not they came in a row. For example, a lookupTimeout of 5 ends the browse at the
    // fifth idle second. With a lookupTimeout of 0 the counter wraps and the browse ends only at
    // the 256th.
    uint8_t idleSeconds = 0;
    while (!stopRequested.load()) {
        const int ready = waitReadable(fd, 1000);
        // A poll error sets the stop flag rather than returning, so the loop ends and the browse
        // reference is still released below.
        if (ready < 0) {
            const int code = errno;
            wxLogMessage("lookupThreadRoutine->select returned %d, error %lu (%s)", ready,
                         static_cast<unsigned long>(code), std::strerror(code));
            stopRequested.exchange(true);
        } else if (ready == 0) {
            if (++idleSeconds == lookupTimeout) stopRequested.exchange(true);
        } else {
            // This call can run several resolves through the browse callback, each waiting up to
            // resolverTimeout seconds, before the loop checks the stop flag again.
            error = dnsSd->processResult(browseRef);
            if (error != kDNSServiceErr_NoError) {
                // The error is logged only when no stop had been requested before it.
                if (!stopRequested.load())
                    wxLogMessage("lookupThreadRoutine->DNSServiceProcessResult, there was an dnssd error %d",
                                 static_cast<int>(error));
                stopRequested.exchange(true);
            }
        }
    }
    dnsSd->refDeallocate(browseRef);
}

void DNSSD_API OSXLookupService::dnsServiceBrowseReply(DNSServiceRef, DNSServiceFlags flags,
                                                       uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                       const char* serviceName, const char* regtype,
                                                       const char* replyDomain, void* context) {
    if (errorCode != kDNSServiceErr_NoError) {
        wxLogMessage("dnsServiceBrowseReply error %d", static_cast<int>(errorCode));
        return;
    }
    // Only additions are resolved; a removal is ignored, so an instance that goes away is not
    // withdrawn here.
    if (!(flags & kDNSServiceFlagsAdd)) return;  // the instance went away
    static_cast<OSXLookupService*>(context)->resolveInstance(interfaceIndex, serviceName, regtype, replyDomain);
}

void OSXLookupService::resolveInstance(uint32_t interfaceIndex, const char* instance, const char* regtype,
                                       const char* domain) {
    DNSServiceRef resolveRef = nullptr;
    DNSServiceErrorType error = dnsSd->resolve(&resolveRef, 0, interfaceIndex, instance, regtype, domain,
                                               &OSXLookupService::dnsServiceResolveReply, this);
    if (error != kDNSServiceErr_NoError) {
        wxLogMessage("dnsServiceBrowseReply->DNSServiceResolve returned an error %d", static_cast<int>(error));
        return;
    }
    // After a successful resolve call, its reference is released on every path: when the socket is
    // unusable, after an answer, and after a time-out.
    const int fd = dnsSd->refSockFd(resolveRef);
    if (fd == -1)
        wxLogMessage("dnsServiceBrowseReply->DNSServiceRefSockFD returned an invalid socket");
    else
        awaitResolve(resolveRef, fd);
    dnsSd->refDeallocate(resolveRef);
}

// Processes the resolve's replies until its answer has come, for at most `resolverTimeout` seconds in
// all. The avahi layer may deliver other replies first, so one processed reply is not always the answer.
// A time-out offers nothing: the instance did not resolve in time for this browse.
void OSXLookupService::awaitResolve(DNSServiceRef resolveRef, int fd) {
    // The flag is shared by every resolve this worker runs, so it is reset before each wait.
    resolveAnswered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(resolverTimeout);
    while (!resolveAnswered) {
        // The remaining time is clamped at zero. Once the deadline has passed, poll returns at
        // once and a 0 result ends the wait. For example, with resolverTimeout 5 and an unrelated
        // reply after 2 s, the next wait gets about 3000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = waitReadable(fd, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready == 0) return;
        if (ready < 0) {
            const int code = errno;
            wxLogMessage("dnsServiceBrowseReply->select returned %d, error %lu (%s)", ready,
                         static_cast<unsigned long>(code), std::strerror(code));
            return;
        }
        const DNSServiceErrorType error = dnsSd->processResult(resolveRef);
        if (error != kDNSServiceErr_NoError) {
            wxLogMessage("dnsServiceBrowseReply->DNSServiceProcessResult returned an error %d", static_cast<int>(error));
            return;
        }
    }
}

void DNSSD_API OSXLookupService::dnsServiceResolveReply(DNSServiceRef, DNSServiceFlags, uint32_t,
                                                        DNSServiceErrorType errorCode, const char* fullName,
                                                        const char* hostTarget, uint16_t port,
                                                        uint16_t txtLength, const unsigned char* txtRecord,
                                                        void* context) {
    auto* service = static_cast<OSXLookupService*>(context);
    // The flag is set before the error check, so an error reply also ends the loop in
    // awaitResolve.
    service->resolveAnswered = true;
    if (errorCode != kDNSServiceErr_NoError) {
        wxLogMessage("Error, dnsServiceResolveReply error %d", static_cast<int>(errorCode));
        return;
    }
    wxString label;
    // An instance whose TXT record gives no label is logged and not offered.
    if (!labelFromTxtRecord(txtRecord, txtLength, &label)) {
        wxLogMessage("DNS-SD instance %s skipped: its TXT record holds no text",
                     wxString::FromUTF8(fullName ? fullName : ""));
        return;
    }
    service->offerResolved(hostTarget, port, label);
}

void OSXLookupService::offerResolved(const char* hostTarget, uint16_t networkPort, const wxString& label) {
    const wxString host = wxString::FromUTF8(hostTarget ? hostTarget : "");
    // TLS is chosen from the service's display name, not from its serviceType.
    const bool secure = name.Contains("SSL");
    // The resolve reply gives the port in network byte order; ntohs converts it to the host's
    // order for the transport.
    signalServerFound(std::make_unique<TCPTransport>(-1, app, host, ntohs(networkPort), secure), label);
}

bool OSXLookupService::labelFromTxtRecord(const unsigned char* txt, uint16_t length, wxString* label) {
    label->clear();
    // A length under 2 covers both a record with nothing in it and one with only its first byte.
    if (!txt || length < 2) return false;
    char buffer[kLabelBufferSize] = {};
    // The first byte is skipped and at most 127 bytes are copied, so buffer[127] stays zero. For
    // example, a length of 200 copies record bytes 1 to 127. The label is then read up to the
    // first zero byte.
    const size_t count = std::min<size_t>(length - 1u, kLabelBufferSize - 1);
    std::memcpy(buffer, txt + 1, count);
    // A zero right after the first byte gives an empty label, and the instance is not offered.
    if (buffer[0] == '\0') return false;
    *label = wxString(buffer, wxConvLibc);
    // The buffer is tried in the C locale's encoding first; when that conversion yields nothing,
    // it is read as UTF-8.
    if (label->empty()) *label = wxString::FromUTF8(buffer);  // not valid in the locale's encoding
    return !label->empty();
}
