// DNS service discovery against a real avahi-daemon of the test's own, run inside private network and mount
// namespaces: it runs beside the machine's own avahi-daemon, if any, and beside other test runs'.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <dns_sd.h>

#include "AvahiSandbox.h"
#include "FoundServers.h"
#include "discovery/OSXLookupService.h"
#include "link/Transport.h"
#include "support/FakeApplication.h"
#include "support/LoopbackSockets.h"
#include "support/WxTestApp.h"

namespace {

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
struct Listener {
    Listener() { fd = LoopbackSockets::listenOn(&port, 4); }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    // True when a client connects within `timeoutMs`.
    bool accepted(int timeoutMs) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1) return false;
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return false;
        ::close(client);
        return true;
    }
    int fd = -1;
    int port = 0;
};

// Publishes one "_qvusb._tcp" instance through the dns_sd API and waits for the daemon's confirmation.
struct Publication {
    static void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                     const char*, const char*, void* context) {
        auto* self = static_cast<Publication*>(context);
        self->outcome = error;
        self->answered = true;
    }
    DNSServiceErrorType publish(uint16_t port, const std::string& serial) {
        std::string txt(1, static_cast<char>(serial.size()));
        txt += serial;
        DNSServiceErrorType error = DNSServiceRegister(&ref, 0, 0, "qvtest-hub", "_qvusb._tcp", nullptr, nullptr,
                                                       htons(port), static_cast<uint16_t>(txt.size()), txt.data(),
                                                       &Publication::registered, this);
        if (error != kDNSServiceErr_NoError) return error;
        // The daemon may answer with other events first: process until the registration's own answer.
        for (int waits = 0; waits < 50 && !answered; ++waits) {
            pollfd entry{DNSServiceRefSockFD(ref), POLLIN, 0};
            if (::poll(&entry, 1, 100) == 1 && (error = DNSServiceProcessResult(ref)) != kDNSServiceErr_NoError)
                return error;
        }
        return answered ? outcome : kDNSServiceErr_Unknown;
    }
    ~Publication() {
        if (ref) DNSServiceRefDeallocate(ref);
    }
    DNSServiceRef ref = nullptr;
    DNSServiceErrorType outcome = kDNSServiceErr_Unknown;
    bool answered = false;
};

}  // namespace

TEST(AvahiSerial, PublishedServerIsFoundWithItsTxtLabelAndReachable) {
    AvahiSandbox sandbox;
    const std::string why = sandbox.start();
    if (!why.empty()) GTEST_SKIP() << "no avahi sandbox: " << why;

    Listener server;
    ASSERT_NE(server.port, 0);
    Publication publication;
    ASSERT_EQ(publication.publish(server.port, "QVAVAHI00001"), kDNSServiceErr_NoError);

    testsupport::ensureApp();
    FakeApplication app;
    app.set("/General/BonjourLookupTimeout", "5");
    FoundServers found;
    OSXLookupService plain(&app, "Bonjour", "Bonjour", "_qvusb._tcp");
    OSXLookupService secure(&app, "Bonjour SSL", "Bonjour SSL", "_ssl_qvusb._tcp");
    ASSERT_TRUE(found.waitFor(1, 10000));
    plain.stop();
    secure.stop();
    plain.shutdown();
    secure.shutdown();
    testsupport::pumpPending();

    ASSERT_EQ(found.found.size(), 1u) << "only the plain service type was published";
    const FoundServers::Found& hub = found.found[0];
    EXPECT_EQ(hub.label, "QVAVAHI00001");
    EXPECT_EQ(hub.source, &plain);
    EXPECT_EQ(hub.transport->getPort(), server.port);
    EXPECT_FALSE(hub.transport->isSecure());
    // The server's ".local" name is resolved through the sandbox's daemon, from a thread that sees its
    // socket where the C library looks for it.
    wxString connectError;
    std::string mounts;
    std::thread resolving([&] {
        mounts = testsupport::enterPrivateRunFolder(sandbox.runFolders());
        if (mounts.empty()) connectError = hub.transport->connect();
    });
    resolving.join();
    ASSERT_EQ(mounts, "");
    EXPECT_EQ(connectError, wxString()) << "connect to " << hub.transport->getHost();
    EXPECT_TRUE(server.accepted(2000));
}
