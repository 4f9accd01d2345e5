/*
 * Turns OpenSSL's queued errors into one text, and DER bytes into an owned certificate.
 */
#include "sign/openssl_handles.h"

#include <openssl/err.h>

namespace varmello::sign::ossl {

std::string last_error_text() {
  std::string text;
  // Each call takes the oldest error off the queue; 0 means it is empty.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "ismeretlen OpenSSL hiba" : text;
}

// The result holds null when the bytes do not parse, so test it before use.
Owned<X509> certificate_from_der(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Owned<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace varmello::sign::ossl
