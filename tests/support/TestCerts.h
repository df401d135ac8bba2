// Certificates made at test time: a test CA and server certificates of every kind a
// TLS test needs. Made once per process.
#pragma once

#include <string>

namespace testsupport {

enum class CertKind {
    Good,       // from the test CA, for 127.0.0.1 and localhost
    SelfSigned, // for 127.0.0.1, signed by itself
    Expired,    // from the test CA, ended yesterday
    WrongName,  // from the test CA, for another host name
};

struct CertPair {
    std::string certPem;
    std::string keyPem;
};

// The test CA's certificate, to be trusted by the client.
const std::string& TestCaPem();
const CertPair& ServerCert(CertKind kind);

} // namespace testsupport
