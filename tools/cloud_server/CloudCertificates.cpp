// The loopback server's TLS material, made at start with OpenSSL's EVP and X509 calls: a test CA
// (self-signed, CA:TRUE) and a server certificate it signs. Nothing is read from elsewhere.
#include "CloudServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

// With these deleters the early returns below release keys and certificates by themselves.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    // The context lets values be computed: "hash" reads the subject's public key and
    // "keyid:always" the issuer's key identifier. So the certificate's key must be set before this
    // is called, and the issuer must already have its identifier.
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not the adding worked.
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for the key, named `commonName`, signed by the issuer's key (itself when null).
// Valid from an hour ago for 30 days, or (expired) for the two days before the last one.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                     bool authority, const char* altNames, bool expired = false) {
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    constexpr long kDay = 60L * 60 * 24;
    // Starting an hour back lets a client whose clock runs a little slow accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -3 * kDay : -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -kDay : 30 * kDay);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qvengine tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // When self-signed, the signer is this certificate, so its subject must be complete before it
    // is copied as the issuer.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        // TLS clients match the host against these names. The CA passes null for them, which is
        // fine because its branch does not get here.
        ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all the fields and extensions above.
    // X509_sign returns the signature's length, or 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Writes the certificate if there is one, otherwise the key; the key goes out in PEM form without
// a passphrase.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = cert ? PEM_write_X509(file, cert) == 1
                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

} // namespace

// Makes the CA first, since the server certificate needs its name and key. Each call creates new
// keys, so clients must load the ca.pem of the same run. The CA's private key is never written and
// is gone on return. The folder must already exist, and a failed write leaves the files written
// before it.
bool MakeTestCertificates(const std::string& folder, bool wrongName, bool expired, std::string& error) {
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        error = "cannot make keys";
        return false;
    }
    Cert ca = MakeCertificate(caKey.get(), "qvengine test CA", 1, nullptr, nullptr, true, nullptr);
    // With the wrong name the chain still verifies and only the host check fails. Likewise
    // `expired` affects the server certificate alone; the CA stays valid.
    const char* names = wrongName ? "DNS:other.invalid" : "IP:127.0.0.1,DNS:localhost";
    Cert server = ca ? MakeCertificate(serverKey.get(), wrongName ? "other.invalid" : "localhost", 2, ca.get(),
                                       caKey.get(), false, names, expired)
                     : nullptr;
    if (!ca || !server) {
        error = "cannot make certificates";
        return false;
    }
    if (!WritePem(folder + "/ca.pem", ca.get(), nullptr) || !WritePem(folder + "/server.pem", server.get(), nullptr) ||
        !WritePem(folder + "/server.key", nullptr, serverKey.get())) {
        error = "cannot write the certificates to " + folder;
        return false;
    }
    return true;
}
