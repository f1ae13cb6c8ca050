#pragma once

#include <string>

namespace torvex::test {

// A certificate authority made afresh for one test, with one server certificate it issued for
// an IPv4 address (127.0.0.1 unless given) and localhost. Keys and certificates are PEM files in a
// private temporary folder that the destructor removes; nothing of them is kept in the source tree.
class TestCertificateAuthority {
public:
    // Throws std::runtime_error when the keys or certificates cannot be made.
    explicit TestCertificateAuthority(const std::string& server_address = "127.0.0.1");
    ~TestCertificateAuthority();

    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's certificate: what a client trusts.
    const std::string& CaFile() const { return ca_file_; }
    // The server's certificate and private key, for HttpStubServer::StartTls.
    const std::string& ServerCertFile() const { return cert_file_; }
    const std::string& ServerKeyFile() const { return key_file_; }

private:
    std::string folder_;
    std::string ca_file_;
    std::string cert_file_;
    std::string key_file_;
};

}  // namespace torvex::test
