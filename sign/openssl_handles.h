#pragma once
// RAII owners of the OpenSSL objects the engine uses, and the text of OpenSSL's error queue.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <span>
#include <string>

namespace varmello::sign::ossl {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};

template <class T>
using Owned = std::unique_ptr<T, Free>;

// The reasons OpenSSL queued, joined; the queue is emptied.
std::string last_error_text();

// DER of an OpenSSL object through its i2d function.
template <class T>
std::string to_der(int (*i2d)(const T*, unsigned char**), const T* object) {
  unsigned char* buffer = nullptr;
  int length = i2d(object, &buffer);
  if (length <= 0) return {};
  std::string out(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length));
  OPENSSL_free(buffer);
  return out;
}

Owned<X509> certificate_from_der(std::string_view der);

}  // namespace varmello::sign::ossl
