// The certificates of a TLS session inside a rendezvous peer link: the texts name the rendezvous link
// instead of a host and port, and the client certificate is the setting's first entry without "|".
#include <gtest/gtest.h>

#include "link/CertificatePasswordCache.h"
#include "link/TlsCredentials.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/WxTestApp.h"

namespace {
class RendezvousTlsCredentials : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        CertificatePasswordCache::instance().clear();
        ASSERT_TRUE(certs.make()) << certs.failure();
        credentials.forRendezvousLink();
    }
    wxString load() { return credentials.load(&app, "127.0.0.3", 4000, {}); }
    TestCertificates certs;
    FakeApplication app;
    TlsCredentials credentials;
    LogCapture logs;
};
}  // namespace

TEST_F(RendezvousTlsCredentials, FailureTextsSayViaNexlume) {
    EXPECT_EQ(load(), "You must specify the SSLCAFile in the settings when connecting via Nexlume. In the client right "
                      "click USB Hubs->Advanced Settings->Certificate Authority File");
    app.set("/General/SSLCAFile", wxString(certs.dir() + "/missing.pem"));
    TlsCredentials again;
    again.forRendezvousLink();
    const wxString text = again.load(&app, "127.0.0.3", 4000, {});
    EXPECT_TRUE(text.StartsWith("Error -0x")) << text;
    EXPECT_NE(text.Find("loading CA certificate when connecting via Nexlume, "), wxNOT_FOUND) << text;
}

TEST_F(RendezvousTlsCredentials, TheFirstPlainEntryIsTheClientCertificateWhateverTheServer) {
    app.set("/General/SSLCAFile", wxString(certs.ca()));
    // A per-server entry naming this very host and port is still skipped on the rendezvous link.
    app.set("/General/SSLClientCert", wxString("127.0.0.3:4000|" + certs.client2() + "," + certs.client()));
    EXPECT_EQ(load(), "");
    EXPECT_TRUE(credentials.hasClientCertificate());
    EXPECT_TRUE(logs.contains("Using ClientSSLCert at " + wxString(certs.client())));

    TlsCredentials onlyPerServer;
    onlyPerServer.forRendezvousLink();
    app.set("/General/SSLClientCert", wxString("127.0.0.3:4000|" + certs.client2()));
    EXPECT_EQ(onlyPerServer.load(&app, "127.0.0.3", 4000, {}),
              "Invalid SSLClientCert path 127.0.0.3:4000|" + wxString(certs.client2()));
}
