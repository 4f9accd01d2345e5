#pragma once
// Self-issued digital IDs: a fresh ECDSA P-256 key and a self-signed X.509 v3
// document-signing certificate, made through OpenSSL; PEM decoding; the PKCS#11 module and
// operating-system certificate probes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/secure_memory.h"
#include "sign/models.h"

namespace varmello::sign {

struct GeneratedDigitalId {
  LocalCertificateDto cert_record;
  crypto::SecretBuffer pkcs8_der;  // the private key, PKCS#8, wiped on release
  std::string cert_der;
};

struct DigitalIdRequest {
  std::string label;
  std::string common_name;
  std::string organization;
  std::string email;
  std::int64_t validity_days = 365;
  std::uint64_t now_ms = 0;  // the generation time
};

base::Result<GeneratedDigitalId> generate_local_digital_id(const DigitalIdRequest& request);

// The DER bytes inside a PEM text (BEGIN/END lines dropped, the rest Base64).
base::Result<std::string> pem_decode(std::string_view pem);

// "-----BEGIN CERTIFICATE-----", Base64 in lines of 64, "-----END CERTIFICATE-----".
std::string pem_encode_certificate(std::string_view der);

// RFC 3339 in UTC with "+00:00", whole seconds.
std::string rfc3339_utc(std::uint64_t unix_seconds);

// On Linux nothing is installed into a system store: the answer is an error that says the
// certificate stays in this program's own store. The certificate must still decode.
base::Result<std::string> install_public_cert_to_os_store(std::string_view cert_pem,
                                                          std::string_view label);

std::vector<Pkcs11SlotDto> probe_pkcs11_modules();

// On Linux the operating system's certificate stores are not read: always empty.
std::vector<OsCertificateProbeDto> probe_os_certificates();

}  // namespace varmello::sign
