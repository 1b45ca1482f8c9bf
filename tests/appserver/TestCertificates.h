// Certificates made for one test run with libcrypto: a certificate authority,
// a server certificate it signs for given names, written as PEM files.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace testcerts {

// Lets Key and Cert free their objects through libcrypto when the unique_ptr goes.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline Key NewKey()
{
    // A P-256 elliptic-curve key; a null result throws.
    Key k(EVP_EC_gen("P-256"));
    if (!k)
        throw std::runtime_error("cannot make a key");
    return k;
}

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are set before the extension is built, so values such as "hash" resolve
    // against these certificates.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error(std::string("cannot make the extension ") + value);
    // X509_add_ext adds a copy, so the local extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`; signed by issuer/issuerKey, or by
// itself when there is no issuer. `altNames` like "IP:127.0.0.2,DNS:localhost".
inline Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                     const char* altNames = nullptr)
{
    // Shared across calls, so each certificate made in the process gets its own serial; MakeAll's
    // four get 1 to 4.
    static long serial = 1;
    Cert c(X509_new());
    X509* x = c.get();
    // Version value 2 means an X.509 v3 certificate, which the extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago to a day ahead, so a clock a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer, fills its extensions against
    // itself and is signed with its own key.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
    X509* signer = issuer ? issuer : x;
    AddExtension(x, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(x, signer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    AddExtension(x, signer, NID_subject_key_identifier, "hash");
    if (!ca)
        AddExtension(x, signer, NID_ext_key_usage, "serverAuth");
    if (altNames)
        AddExtension(x, signer, NID_subject_alt_name, altNames);
    // X509_sign returns 0 on failure.
    if (!X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("cannot sign the certificate");
    return c;
}

inline void WriteCert(X509* cert, const std::string& file)
{
    FILE* f = fopen(file.c_str(), "w");
    PEM_write_X509(f, cert);
    fclose(f);
}

inline void WriteKey(EVP_PKEY* key, const std::string& file)
{
    FILE* f = fopen(file.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
}

// In `dir`: ca.pem (the authority), server.pem and server.key (localhost and
// 127.0.0.2: 127.0.0.1 itself means "in-process" to a client), stranger.pem (another authority), elsewhere.pem/.key (signed by
// the authority for another host only).
inline void MakeAll(const std::string& dir)
{
    Key caKey = NewKey(), serverKey = NewKey(), strangerKey = NewKey(), elsewhereKey = NewKey();
    Cert ca = MakeCert(caKey.get(), "Zentar test authority", nullptr, nullptr, true);
    Cert server = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, "IP:127.0.0.2,DNS:localhost");
    // Same common name as the authority but a key of its own, so a check on the name alone cannot
    // tell the two apart.
    Cert stranger = MakeCert(strangerKey.get(), "Zentar test authority", nullptr, nullptr, true);
    // Signed by the real authority, so its chain verifies, but it names only server.zentar.test,
    // neither localhost nor 127.0.0.2.
    Cert elsewhere =
        MakeCert(elsewhereKey.get(), "server.zentar.test", ca.get(), caKey.get(), false, "DNS:server.zentar.test");
    WriteCert(ca.get(), dir + "/ca.pem");
    WriteCert(server.get(), dir + "/server.pem");
    WriteKey(serverKey.get(), dir + "/server.key");
    WriteCert(stranger.get(), dir + "/stranger.pem");
    WriteCert(elsewhere.get(), dir + "/elsewhere.pem");
    WriteKey(elsewhereKey.get(), dir + "/elsewhere.key");
}

}  // namespace testcerts
