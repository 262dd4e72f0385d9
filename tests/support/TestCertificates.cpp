/*
 * Runs openssl through one /bin/sh script made of shared shell functions followed by the files to
 * make. make() adds everything after the server chain, while makeServerChain() stops after it.
 */
#include "support/TestCertificates.h"

#include <string>

namespace {
// The shell functions, then the files to make.
const std::string kFunctions = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
ca() { key "$1.key"; openssl req -x509 -new -key "$1.key" -days 2 -subj "/CN=$2" -out "$1.pem"; }
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$3" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 -out "$1.crt"
  cat "$1.crt" "$1.key" > "$1.pem"
}
)";
const std::string kServerChain = R"(ca ca "Quorvane Test CA"
leaf server ca "Test Hub Server"
)";
const std::string kTheRest = R"(ca otherca "Other Test CA"
leaf stranger otherca "Stranger Server"
leaf client ca "Client One"
leaf client2 ca "Client Two"
leaf locked ca "Locked Client"
openssl ec -in locked.key -aes256 -passout "pass:$2" -out locked-enc.key
cat locked.crt locked-enc.key > locked.pem
)";
}  // namespace

bool TestCertificates::make() { return run(kFunctions + kServerChain + kTheRest); }

bool TestCertificates::makeServerChain() { return run(kFunctions + kServerChain); }

bool TestCertificates::run(const std::string& script) {
    testsupport::ChildProcess openssl;
    // The script sees "make-certificates" as $0, the directory as $1 (its cd target) and the
    // password as $2 (the locked key's passphrase). Because of set -e, any failing openssl command
    // ends the script with a nonzero status here.
    const int status = openssl.run("/bin/sh", {"-c", script, "make-certificates", dir_.path(), lockedPassword});
    if (status == 0) return true;
    // On failure, failure_ takes openssl's standard error from this run.
    failure_ = openssl.stderrText();
    return false;
}
