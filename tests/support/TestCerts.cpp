/*
 * Builds a small certificate authority and one server certificate per CertKind in memory, and
 * hands them out as PEM text. The first call of either public function constructs the single
 * Store, which makes the CA first because the leaves need its name and key. After that the texts
 * are only read, so the returned references stay good while the process runs.
 */
#include "support/TestCerts.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace testsupport {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey()
{
    Key k(EVP_EC_gen("P-256"));
    if (!k)
        throw std::runtime_error("key generation failed");
    return k;
}

// The context tells OpenSSL which certificates are issuer and subject; for a self-signed one both
// are the same object. X509_add_ext stores a copy, so the extension made here is still ours to
// free.
void AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey (issuer null: by itself).
Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, const char* san,
              long fromSeconds, long toSeconds, long serial)
{
    Cert c(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), toSeconds);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the subject name serves as issuer name too, which makes the certificate
    // self-issued.
    X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c.get();
    AddExt(c.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca)
        AddExt(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (san)
        AddExt(c.get(), signer, NID_subject_alt_name, san);
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above; a later change would invalidate it.
    if (!X509_sign(c.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
    return c;
}

std::string CertText(X509* c)
{
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

std::string KeyText(EVP_PKEY* k)
{
    BIO* b = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

struct Store {
    std::string caPem;
    std::map<CertKind, CertPair> pairs;

    Store()
    {
        constexpr long day = 86400;
        Key caKey = NewKey();
        Cert ca = MakeCert(caKey.get(), "Morvesta Test CA", nullptr, nullptr, true, nullptr, -day, 30 * day, 1);
        caPem = CertText(ca.get());
        const char* local = "IP:127.0.0.1,DNS:localhost";
        // Each leaf gets a fresh key. With self set that key also signs; otherwise the CA's does.
        // Times are seconds relative to now.
        auto leaf = [&](CertKind kind, const char* san, long from, long to, long serial, bool self) {
            Key k = NewKey();
            Cert c = self ? MakeCert(k.get(), "127.0.0.1", nullptr, nullptr, false, san, from, to, serial)
                          : MakeCert(k.get(), "127.0.0.1", ca.get(), caKey.get(), false, san, from, to, serial);
            pairs[kind] = CertPair{CertText(c.get()), KeyText(k.get())};
        };
        leaf(CertKind::Good, local, -day, 30 * day, 2, false);
        leaf(CertKind::SelfSigned, local, -day, 30 * day, 3, true);
        // Valid from ten days ago until 86400 seconds ago, so only the date is wrong: name and
        // issuer match those of Good.
        leaf(CertKind::Expired, local, -10 * day, -day, 4, false);
        leaf(CertKind::WrongName, "DNS:other.invalid", -day, 30 * day, 5, false);
    }
};

Store& TheStore()
{
    // A local static is built once even when threads race to the first call; if the constructor
    // throws, the next call tries again.
    static Store store;
    return store;
}

} // namespace

const std::string& TestCaPem() { return TheStore().caPem; }

const CertPair& ServerCert(CertKind kind) { return TheStore().pairs.at(kind); }

} // namespace testsupport
