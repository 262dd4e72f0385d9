// FakeDnsSd: a scripted dns_sd layer. A browse announces every scripted instance (one per
// processResult); a resolve answers with the instance's host, port and TXT bytes, or never answers when
// the instance is scripted so. Each reference has a real socket pair, so the lookup service's waits on
// the reference's socket behave as with the library. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DnsSd.h"

class FakeDnsSd : public DnsSd {
public:
    struct Instance {
        std::string name;
        std::string host;
        uint16_t port;                  // host byte order
        std::vector<unsigned char> txt;
        bool resolveAnswers = true;     // false: the resolve never becomes readable (time-out)
        int repliesBeforeAnswer = 0;    // replies without the answer that come first (as avahi may send)
    };

    std::vector<Instance> instances;    // set before the service browses
    DNSServiceErrorType browseError = kDNSServiceErr_NoError;

    std::atomic<int> browses{0};
    std::atomic<int> resolves{0};
    std::atomic<int> openRefs{0};       // references not yet deallocated
    std::string lastRegtype() const;

    DNSServiceErrorType browse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                               const char* regtype, const char* domain, DNSServiceBrowseReply callback,
                               void* context) override;
    DNSServiceErrorType resolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                const char* name, const char* regtype, const char* domain,
                                DNSServiceResolveReply callback, void* context) override;
    int refSockFd(DNSServiceRef ref) override;
    DNSServiceErrorType processResult(DNSServiceRef ref) override;
    void refDeallocate(DNSServiceRef ref) override;

private:
    struct Operation;
    Operation* newOperation();
    void makeReadable(Operation* operation, int count);

    mutable std::mutex lock;
    std::string regtypeSeen;
};
