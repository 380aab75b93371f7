#pragma once
// A throw-away self-signed certificate and key for local TLS fakes.
#include <memory>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zovane::test {

class SelfSigned {
public:
    X509* certificate() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

private:
    friend SelfSigned make_self_signed(std::string_view host);
    struct FreeCert {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct FreeKey {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    std::unique_ptr<X509, FreeCert> cert_;
    std::unique_ptr<EVP_PKEY, FreeKey> key_;
};

// An EC P-256 key and a certificate for `host` (an IP address) valid for a day, signed by itself.
SelfSigned make_self_signed(std::string_view host);

}  // namespace zovane::test
