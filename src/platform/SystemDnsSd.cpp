/*
 * Forwards each DnsSd call unchanged to the system dns_sd function of the same role. No state is
 * added, so the single shared instance serves every caller.
 */
#include "platform/SystemDnsSd.h"

// Built on the first call; C++ makes that first construction thread-safe, so concurrent first
// callers get the same object.
SystemDnsSd& SystemDnsSd::instance() {
    static SystemDnsSd shared;
    return shared;
}

DNSServiceErrorType SystemDnsSd::browse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char* regtype, const char* domain,
                                        DNSServiceBrowseReply callback, void* context) {
    return DNSServiceBrowse(ref, flags, interfaceIndex, regtype, domain, callback, context);
}

DNSServiceErrorType SystemDnsSd::resolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         const char* name, const char* regtype, const char* domain,
                                         DNSServiceResolveReply callback, void* context) {
    return DNSServiceResolve(ref, flags, interfaceIndex, name, regtype, domain, callback, context);
}

// The socket to wait on before calling processResult with the same ref.
int SystemDnsSd::refSockFd(DNSServiceRef ref) { return DNSServiceRefSockFD(ref); }

DNSServiceErrorType SystemDnsSd::processResult(DNSServiceRef ref) { return DNSServiceProcessResult(ref); }

void SystemDnsSd::refDeallocate(DNSServiceRef ref) { DNSServiceRefDeallocate(ref); }
