/*
 * Builds an in-memory self-signed TLS certificate whose only subject alternative name is an IP
 * address. A fresh P-256 key signs the certificate, and the returned SelfSigned owns both, freeing
 * them when it goes; any failed step throws runtime_error.
 */
#include "support/self_signed.hpp"

#include <stdexcept>
#include <string>

#include <openssl/x509v3.h>

namespace zovane::test {

SelfSigned make_self_signed(std::string_view host) {
    SelfSigned out;
    out.key_.reset(EVP_EC_gen("P-256"));
    if (!out.key_) throw std::runtime_error("self-signed certificate: key generation failed");
    out.cert_.reset(X509_new());
    X509* x = out.cert_.get();
    if (!x) throw std::runtime_error("self-signed certificate: out of memory");

    const std::string name(host);
    // Version numbers count from zero, so 2 makes this an X.509 v3 certificate, which extensions
    // need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Starting a minute in the past lets a slightly lagging clock accept it.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 60 * 60);
    X509_set_pubkey(x, out.key_.get());
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // Issuer equals subject: signed by itself.
    X509_set_issuer_name(x, subject);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::string san = "IP:" + name;
    // A host that is not an IP address makes this fail, reaching the throw below.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    if (!ext) throw std::runtime_error("self-signed certificate: bad host " + name);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);

    if (X509_sign(x, out.key_.get(), EVP_sha256()) == 0) throw std::runtime_error("self-signed certificate: signing failed");
    return out;
}

}  // namespace zovane::test
