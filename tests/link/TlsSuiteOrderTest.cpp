// The order in which the client offers its cipher suites: every suite of the library's list, the forward-
// secret (ECDHE) suites with an AEAD cipher of a full tag first, fastest cipher first (a table of rankings),
// the rest in the library's order; and on the wire, what a TLS test server sees offered, and that a server
// taking only one suite of another cipher still gets it.
#include <gtest/gtest.h>

#include <mbedtls/cipher.h>
#include <mbedtls/ssl.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "link/CipherSpeed.h"
#include "link/TCPTransport.h"
#include "link/TlsSuiteOrder.h"
#include "support/FakeApplication.h"
#include "support/TestCertificates.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"

namespace {

int id(const char* name) { return mbedtls_ssl_get_ciphersuite_id(name); }

std::vector<int> libraryList() {
    std::vector<int> suites;
    for (const int* suite = mbedtls_ssl_list_ciphersuites(); *suite != 0; ++suite) suites.push_back(*suite);
    return suites;
}

std::vector<std::string> names(const std::vector<int>& suites, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count && i < suites.size(); ++i) out.push_back(mbedtls_ssl_get_ciphersuite_name(suites[i]));
    return out;
}

struct OrderCase {
    const char* name;
    std::vector<int> fastestFirst;       // the ranking of ciphers
    std::vector<const char*> firstOnes;  // the suites that come first, in order
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

const OrderCase kOrders[] = {
    {"ccmFastest",
     {MBEDTLS_CIPHER_AES_128_CCM, MBEDTLS_CIPHER_CHACHA20_POLY1305, MBEDTLS_CIPHER_AES_256_CCM,
      MBEDTLS_CIPHER_AES_128_GCM, MBEDTLS_CIPHER_AES_256_GCM},
     // CCM has no ECDHE-RSA suite; the DHE and short-tag CCM suites are not put first.
     {"TLS-ECDHE-ECDSA-WITH-AES-128-CCM", "TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256",
      "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256", "TLS-ECDHE-ECDSA-WITH-AES-256-CCM",
      "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256",
      "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384"}},
    {"gcmFastest",
     {MBEDTLS_CIPHER_AES_128_GCM, MBEDTLS_CIPHER_AES_256_GCM, MBEDTLS_CIPHER_CHACHA20_POLY1305},
     // Ciphers left out of the ranking come after those in it, in the library's order.
     {"TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256",
      "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384",
      "TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256", "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256",
      "TLS-ECDHE-ECDSA-WITH-AES-256-CCM", "TLS-ECDHE-ECDSA-WITH-AES-128-CCM",
      "TLS-DHE-RSA-WITH-CHACHA20-POLY1305-SHA256"}},
    {"noRanking",
     {},
     {"TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256", "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256",
      "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384",
      "TLS-ECDHE-ECDSA-WITH-AES-256-CCM", "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256",
      "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-ECDSA-WITH-AES-128-CCM",
      "TLS-DHE-RSA-WITH-CHACHA20-POLY1305-SHA256"}},
};

class TlsSuiteOrderTable : public ::testing::TestWithParam<OrderCase> {};

}  // namespace

TEST_P(TlsSuiteOrderTable, PutsTheFastestForwardSecretAeadSuitesFirstAndKeepsEverySuite) {
    const OrderCase& c = GetParam();
    const std::vector<int> defaults = libraryList();
    const std::vector<int> ordered = TlsSuiteOrder::order(defaults, c.fastestFirst);
    EXPECT_EQ(names(ordered, c.firstOnes.size()), std::vector<std::string>(c.firstOnes.begin(), c.firstOnes.end()));
    std::vector<int> sortedDefaults = defaults, sortedOrdered = ordered;
    std::sort(sortedDefaults.begin(), sortedDefaults.end());
    std::sort(sortedOrdered.begin(), sortedOrdered.end());
    EXPECT_EQ(sortedOrdered, sortedDefaults) << "the same suites, each once";
    // The others keep the library's order among themselves.
    std::vector<int> othersBefore, othersAfter;
    for (int suite : defaults)
        if (TlsSuiteOrder::promotedCipherOf(suite) == 0) othersBefore.push_back(suite);
    for (int suite : ordered)
        if (TlsSuiteOrder::promotedCipherOf(suite) == 0) othersAfter.push_back(suite);
    EXPECT_EQ(othersAfter, othersBefore);
}

INSTANTIATE_TEST_SUITE_P(Rankings, TlsSuiteOrderTable, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsSuiteOrder, OnlyForwardSecretSuitesWithAFullTagAeadAreTheOnesPutFirst) {
    struct Row {
        const char* suite;
        int cipher;
    } rows[] = {
        {"TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", MBEDTLS_CIPHER_AES_128_GCM},
        {"TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256", MBEDTLS_CIPHER_CHACHA20_POLY1305},
        {"TLS-ECDHE-ECDSA-WITH-AES-256-CCM", MBEDTLS_CIPHER_AES_256_CCM},
        {"TLS-ECDHE-ECDSA-WITH-AES-128-CCM-8", 0},          // a short tag
        {"TLS-DHE-RSA-WITH-AES-128-GCM-SHA256", 0},         // not ECDHE
        {"TLS-RSA-WITH-AES-128-GCM-SHA256", 0},             // no forward secrecy
        {"TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA256", 0},     // not an AEAD cipher
        {"TLS-ECDHE-ECDSA-WITH-CAMELLIA-128-GCM-SHA256", 0},  // not one measured
    };
    for (const Row& row : rows) EXPECT_EQ(TlsSuiteOrder::promotedCipherOf(id(row.suite)), row.cipher) << row.suite;
    EXPECT_EQ(TlsSuiteOrder::promotedCipherOf(0x00FF), 0) << "not a suite";
    // Every cipher measured is one the library has, each ranked once.
    std::vector<int> ranked = CipherSpeed::rank(), candidates = CipherSpeed::candidates();
    std::sort(ranked.begin(), ranked.end());
    std::sort(candidates.begin(), candidates.end());
    EXPECT_EQ(ranked, candidates);
}

namespace {
class TlsSuitesOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        ASSERT_TRUE(certs.makeServerChain()) << certs.failure();
        app.set("/General/SSLCAFile", wxString(certs.ca()));
    }
    // Connects to `server`, returns the suite the link took ("" when it did not connect).
    std::string connectTo(TestServerProcess& server) {
        TCPTransport transport(-1, &app, "127.0.0.1", server.port(), true);
        const wxString error = transport.connect();
        const std::string suite = error.empty() ? std::string(transport.getCipherSuite().utf8_str()) : std::string();
        transport.shutdown();
        transport.freeBuffers();
        return suite;
    }
    TestCertificates certs;
    FakeApplication app;
};
}  // namespace

// The server sees the suites in this machine's order (the measured fastest first); one that takes only a
// suite of another cipher still gets it.
TEST_F(TlsSuitesOnTheWire, TheServerSeesThisMachinesOrderAndEverySuiteIsStillOffered) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--quiet-usb", "--tls-cert", certs.server()}));
    EXPECT_FALSE(connectTo(server).empty());
    const std::string offeredLine = server.waitOutput("TLS_OFFERED ");
    ASSERT_FALSE(offeredLine.empty());
    std::vector<std::string> offered;
    for (size_t at = std::string("TLS_OFFERED ").size(); at < offeredLine.size();) {
        const size_t comma = std::min(offeredLine.find(',', at), offeredLine.size());
        offered.push_back(offeredLine.substr(at, comma - at));
        at = comma + 1;
    }
    // The library leaves out what it cannot use here (pre-shared keys) and adds the renegotiation marker.
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), "0x00ff");
    offered.pop_back();
    std::vector<std::string> expected;
    for (const int* suite = TlsSuiteOrder::forThisMachine(); *suite != 0; ++suite) {
        const std::string name = mbedtls_ssl_get_ciphersuite_name(*suite);
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) expected.push_back(name);
    }
    EXPECT_EQ(offered, expected) << "offered in this machine's order, nothing else";
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), mbedtls_ssl_get_ciphersuite_name(TlsSuiteOrder::forThisMachine()[0]));
    EXPECT_NE(TlsSuiteOrder::promotedCipherOf(TlsSuiteOrder::forThisMachine()[0]), 0);

    for (const char* only : {"TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256",
                             "TLS-ECDHE-ECDSA-WITH-AES-256-CCM", "TLS-ECDHE-ECDSA-WITH-AES-256-CBC-SHA384"}) {
        SCOPED_TRACE(only);
        TestServerProcess restricted;
        ASSERT_TRUE(restricted.start({"--quiet-usb", "--tls-cert", certs.server(), "--tls-suites", only}));
        EXPECT_EQ(connectTo(restricted), only);
    }
}
