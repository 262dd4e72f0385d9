// DnsSd: the DNS service discovery calls that the lookup services make, behind one interface so that
// tests can put a scripted layer in place of the system's dns_sd library.
//
// The operations mirror the dns_sd functions of the same names one to one (same arguments, same
// results, callbacks run inside processResult on the calling thread). SystemDnsSd forwards to the
// library. Implementations must be callable from several threads at once for different refs.
#pragma once

#include <cstdint>

#include <dns_sd.h>

class DnsSd {
public:
    virtual ~DnsSd() = default;

    // Starts a browse for `regtype`; on success *ref holds the new reference (caller deallocates).
    virtual DNSServiceErrorType browse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char* regtype, const char* domain,
                                       DNSServiceBrowseReply callback, void* context) = 0;
    // Starts resolving one instance; on success *ref holds the new reference (caller deallocates).
    virtual DNSServiceErrorType resolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char* name, const char* regtype, const char* domain,
                                        DNSServiceResolveReply callback, void* context) = 0;
    // The socket that becomes readable when a reply waits; -1 when there is none.
    virtual int refSockFd(DNSServiceRef ref) = 0;
    // Reads one reply and runs its callback on this thread.
    virtual DNSServiceErrorType processResult(DNSServiceRef ref) = 0;
    // Ends the operation and frees the reference.
    virtual void refDeallocate(DNSServiceRef ref) = 0;
};
