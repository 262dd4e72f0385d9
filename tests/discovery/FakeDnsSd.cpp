/*
 * Implements the scripted dns_sd layer with one heap Operation per reference, and a DNSServiceRef
 * is that Operation's address. Each reply a call should produce is announced by writing one byte
 * into the reference's socket pair. processResult reads one byte and delivers at most one reply,
 * so polling refSockFd sees as many readable events as scripted replies. refDeallocate closes both
 * ends and frees the Operation, and openRefs counts the references between newOperation and
 * refDeallocate.
 */
#include "FakeDnsSd.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

struct FakeDnsSd::Operation {
    int fds[2] = {-1, -1};
    bool isBrowse = false;
    DNSServiceBrowseReply browseReply = nullptr;
    DNSServiceResolveReply resolveReply = nullptr;
    void* context = nullptr;
    size_t next = 0;           // browse: next instance to announce
    int silentReplies = 0;     // resolve: replies still to come before the answer
    const Instance* instance = nullptr;  // resolve: the instance being resolved
};

FakeDnsSd::Operation* FakeDnsSd::newOperation() {
    auto* operation = new Operation;
    // If the socket pair cannot be made, both fds are -1: the reference is still returned and
    // counted, but it never becomes readable and processResult's read fails.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, operation->fds) != 0) operation->fds[0] = operation->fds[1] = -1;
    ++openRefs;
    return operation;
}

// Writes one byte per expected processResult call, and stops at the first write that fails, such
// as one on a -1 fd.
void FakeDnsSd::makeReadable(Operation* operation, int count) {
    for (int i = 0; i < count; ++i) {
        const char byte = 1;
        if (::write(operation->fds[1], &byte, 1) != 1) break;
    }
}

std::string FakeDnsSd::lastRegtype() const {
    std::lock_guard<std::mutex> guard(lock);
    return regtypeSeen;
}

DNSServiceErrorType FakeDnsSd::browse(DNSServiceRef* ref, DNSServiceFlags, uint32_t, const char* regtype,
                                      const char*, DNSServiceBrowseReply callback, void* context) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Recorded under the lock because lastRegtype may read it from another thread; a null
        // regtype is kept as an empty text.
        regtypeSeen = regtype ? regtype : "";
    }
    // A scripted browse error counts as a browse but opens no reference and leaves *ref unset.
    if (browseError != kDNSServiceErr_NoError) {
        ++browses;
        return browseError;
    }
    // The browse counts only once its reference is open, so "browsed and nothing open" means it ended.
    Operation* operation = newOperation();
    ++browses;
    operation->isBrowse = true;
    operation->browseReply = callback;
    operation->context = context;
    // With three scripted instances, three bytes are written, so three processResult calls
    // announce the instances in list order.
    makeReadable(operation, static_cast<int>(instances.size()));
    *ref = reinterpret_cast<DNSServiceRef>(operation);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType FakeDnsSd::resolve(DNSServiceRef* ref, DNSServiceFlags, uint32_t, const char* name,
                                       const char*, const char*, DNSServiceResolveReply callback,
                                       void* context) {
    ++resolves;
    const Instance* instance = nullptr;
    for (const Instance& candidate : instances)
        if (candidate.name == name) instance = &candidate;
    // An unknown name fails before any reference is opened, so openRefs is unchanged.
    if (!instance) return kDNSServiceErr_NoSuchName;
    Operation* operation = newOperation();
    operation->resolveReply = callback;
    operation->context = context;
    operation->instance = instance;
    operation->silentReplies = instance->repliesBeforeAnswer;
    // With repliesBeforeAnswer 2, three bytes are written: two processResult calls return without
    // a reply and the third delivers the answer. With resolveAnswers false, nothing is written and
    // the reference never becomes readable.
    if (instance->resolveAnswers) makeReadable(operation, 1 + instance->repliesBeforeAnswer);
    *ref = reinterpret_cast<DNSServiceRef>(operation);
    return kDNSServiceErr_NoError;
}

int FakeDnsSd::refSockFd(DNSServiceRef ref) { return reinterpret_cast<Operation*>(ref)->fds[0]; }

DNSServiceErrorType FakeDnsSd::processResult(DNSServiceRef ref) {
    auto* operation = reinterpret_cast<Operation*>(ref);
    char byte;
    if (::read(operation->fds[0], &byte, 1) != 1) return kDNSServiceErr_Unknown;
    if (operation->isBrowse) {
        if (operation->next >= instances.size()) return kDNSServiceErr_Unknown;
        const Instance& instance = instances[operation->next++];
        // Every announcement carries the Add flag, interface 1, type "_qvusb._tcp." and domain
        // "local.", whatever regtype was browsed.
        operation->browseReply(ref, kDNSServiceFlagsAdd, 1, kDNSServiceErr_NoError, instance.name.c_str(),
                               "_qvusb._tcp.", "local.", operation->context);
        return kDNSServiceErr_NoError;
    }
    if (operation->silentReplies > 0) {
        --operation->silentReplies;
        return kDNSServiceErr_NoError;
    }
    const Instance& instance = *operation->instance;
    // The port is converted to network byte order for the reply; an empty TXT record is passed as
    // a null pointer with length 0.
    operation->resolveReply(ref, 0, 1, kDNSServiceErr_NoError, instance.name.c_str(), instance.host.c_str(),
                            htons(instance.port), static_cast<uint16_t>(instance.txt.size()),
                            instance.txt.empty() ? nullptr : instance.txt.data(), operation->context);
    return kDNSServiceErr_NoError;
}

void FakeDnsSd::refDeallocate(DNSServiceRef ref) {
    auto* operation = reinterpret_cast<Operation*>(ref);
    for (int fd : operation->fds)
        if (fd >= 0) ::close(fd);
    delete operation;
    --openRefs;
}
