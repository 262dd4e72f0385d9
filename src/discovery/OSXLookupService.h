// OSXLookupService: finds servers by DNS service discovery of one service type ("_qvusb._tcp" for plain
// servers, "_ssl_qvusb._tcp" for TLS servers). A running service makes one browse at a time on its
// worker thread; a browse ends by itself after /General/BonjourLookupTimeout idle seconds and the
// periodic refresh starts the next one. Every instance that resolves within
// /General/BonjourResolverTimeout seconds is offered as a TCPTransport (TLS when the service's name
// contains "SSL") labelled with the text of its TXT record.
//
// The dns_sd calls go through a DnsSd (the system library unless a test gives another one), which must
// outlive the service.
//
// Threading: start/stop/refresh on the main thread, under `mutex`; the browse, the resolves and both
// callbacks run on the worker. stop() returns within about one second plus a resolve wait.
#pragma once

#include <cstdint>

#include "discovery/LookupService.h"
#include "platform/DnsSd.h"

class OSXLookupService : public LookupService {
public:
    // Reads the two time-outs and starts at once when /General/AutoFind (default: app->flags.autoFind) is true.
    // `dnsSd` null means the system library.
    OSXLookupService(Application* app, const wxString& name, const wxString& description,
                     const wxString& serviceType, DnsSd* dnsSd = nullptr);
    ~OSXLookupService() override;

    void start() override;
    void stop() override;
    void refresh() override;

    // The label carried by a TXT record: its bytes after the first (length) byte, cut to fit a 128-byte
    // zero-terminated buffer (at most 127 bytes) and read up to the first zero byte. Returns false, and
    // leaves `label` empty, when that gives no text (fewer than two bytes, or a zero right after the first
    // byte), so that such an instance is not offered. Bytes past the buffer are never copied.
    static bool labelFromTxtRecord(const unsigned char* txt, uint16_t length, wxString* label);

    static constexpr size_t kLabelBufferSize = 128;

private:
    void startLookupThread();
    void stopLookupThread();
    void lookupThreadRoutine();
    void resolveInstance(uint32_t interfaceIndex, const char* instance, const char* regtype, const char* domain);
    void awaitResolve(DNSServiceRef resolveRef, int fd);
    void offerResolved(const char* hostTarget, uint16_t networkPort, const wxString& label);

    static void DNSSD_API dnsServiceBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                DNSServiceErrorType errorCode, const char* serviceName,
                                                const char* regtype, const char* replyDomain, void* context);
    static void DNSSD_API dnsServiceResolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                 DNSServiceErrorType errorCode, const char* fullName,
                                                 const char* hostTarget, uint16_t port, uint16_t txtLength,
                                                 const unsigned char* txtRecord, void* context);

    uint8_t resolverTimeout;
    wxString serviceType;
    uint8_t lookupTimeout;
    DnsSd* dnsSd;
    bool resolveAnswered = false;  // set by the resolve callback; worker thread only
};
