// TestCertificates: a fresh set of test certificates made with openssl in a private directory: a CA and
// a second, unrelated CA; a server certificate from each; two client certificates from the CA; one client
// certificate whose key is encrypted with `lockedPassword`. Every ".pem" holds the certificate followed by
// its key (the form the client and the test server read). EC P-256 keys, valid for two days.
#pragma once

#include <string>

#include "support/ChildProcess.h"

class TestCertificates {
public:
    static constexpr const char* lockedPassword = "open-sesame";

    // Makes the files; false (with openssl's output in `failure()`) when openssl fails.
    bool make();
    // Makes only ca() and server(), for tests that need no other certificate; false as make().
    bool makeServerChain();
    const std::string& failure() const { return failure_; }

    std::string ca() const { return dir_.file("ca.pem"); }
    std::string otherCa() const { return dir_.file("otherca.pem"); }
    std::string server() const { return dir_.file("server.pem"); }          // from ca(), CN "Test Hub Server"
    std::string strangerServer() const { return dir_.file("stranger.pem"); }  // from otherCa()
    std::string client() const { return dir_.file("client.pem"); }          // CN "Client One"
    std::string client2() const { return dir_.file("client2.pem"); }        // CN "Client Two"
    std::string lockedClient() const { return dir_.file("locked.pem"); }    // CN "Locked Client", key encrypted
    std::string dir() const { return dir_.path(); }

private:
    bool run(const std::string& script);

    testsupport::TempDir dir_;
    std::string failure_;
};
