// SystemDnsSd: DnsSd over the system's dns_sd library (the avahi compatibility layer on Linux).
// Stateless; one shared instance serves every lookup service.
#pragma once

#include "platform/DnsSd.h"

class SystemDnsSd : public DnsSd {
public:
    // The process-wide instance; never deleted.
    static SystemDnsSd& instance();

    DNSServiceErrorType browse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                               const char* regtype, const char* domain, DNSServiceBrowseReply callback,
                               void* context) override;
    DNSServiceErrorType resolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                const char* name, const char* regtype, const char* domain,
                                DNSServiceResolveReply callback, void* context) override;
    int refSockFd(DNSServiceRef ref) override;
    DNSServiceErrorType processResult(DNSServiceRef ref) override;
    void refDeallocate(DNSServiceRef ref) override;
};
