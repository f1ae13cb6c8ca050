#include "tests/support/test_certificate_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace torvex::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void Require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate authority: ") + what);
    }
}

Key MakeKey() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Require(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* subject, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "extension");
    bool added = X509_add_ext(subject, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    Require(added, "extension");
}

// A certificate for `key` named `common_name` (an address when issued); self-signed when no
// issuer is given.
Certificate MakeCertificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                            EVP_PKEY* issuer_key) {
    Certificate certificate(X509_new(), &X509_free);
    X509* cert = certificate.get();
    Require(cert != nullptr, "certificate");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, signer, NID_subject_alt_name,
                     ("IP:" + std::string(common_name) + ",DNS:localhost").c_str());
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    Require(X509_sign(cert, issuer ? issuer_key : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

void WritePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr, "file");
    bool ok = certificate
                  ? PEM_write_X509(file, certificate) == 1
                  : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fclose(file) == 0 && ok;
    Require(ok, "writing");
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& server_address) {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-ca-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    folder_ = pattern;
    ca_file_ = folder_ + "/ca.pem";
    cert_file_ = folder_ + "/server.pem";
    key_file_ = folder_ + "/server.key";

    try {
        Key ca_key = MakeKey();
        Certificate ca =
            MakeCertificate(ca_key.get(), "torvex test authority", 1, nullptr, nullptr);
        Key server_key = MakeKey();
        Certificate server =
            MakeCertificate(server_key.get(), server_address.c_str(), 2, ca.get(), ca_key.get());
        WritePem(ca_file_, ca.get(), nullptr);
        WritePem(cert_file_, server.get(), nullptr);
        WritePem(key_file_, nullptr, server_key.get());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

TestCertificateAuthority::~TestCertificateAuthority() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace torvex::test
