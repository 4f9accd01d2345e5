/*
 * Creates a self-issued signing identity: a fresh P-256 key, a certificate for it and the record
 * that describes both. The key is exported and loaded back first, the certificate is then filled,
 * signed and checked, and only after that are its DER, fingerprint and PEM taken. Nothing is
 * stored here; the caller receives the private key in the result and must keep it. The remaining
 * functions convert PEM and times, answer requests to install a certificate, and look for known
 * smart-card modules on disk.
 */
#include "sign/digital_id.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>

#include "base/encoding.h"
#include "base/ids.h"
#include "base/text.h"
#include "crypto/bytes.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "sign/openssl_handles.h"

namespace varmello::sign {
namespace {

using ossl::Owned;

// Call it right after the failing OpenSSL call, before other calls can change the pending error.
// The reason replaces the "{}" in the given text.
base::Error openssl_failure(std::string_view format_text) {
  std::string reason = ossl::last_error_text();
  return base::Error::internal(fmt::vformat(format_text, fmt::make_format_args(reason)));
}

// The explicit length means the value needs no terminator; -1 and 0 append it as a separate
// component. OpenSSL applies its own limits per field, such as 64 characters for a common name,
// and a longer value makes this false.
bool add_name_entry(X509_NAME* name, int nid, int type, std::string_view value) {
  return X509_NAME_add_entry_by_NID(name, nid, type,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

// X509_add_ext stores a copy, so the handle still frees its own extension on return.
bool add_extension(X509* certificate, int nid, const char* value) {
  Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, nullptr, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// The not-before and not-after times written as UTCTime.
bool set_validity(X509* certificate, std::int64_t not_before, std::int64_t not_after) {
  // Both pointers refer to fields inside the certificate and must not be freed. UTCTime covers
  // 1950 to 2049 only, so a later end date makes the setter fail.
  ASN1_TIME* from = X509_getm_notBefore(certificate);
  ASN1_TIME* to = X509_getm_notAfter(certificate);
  return ASN1_UTCTIME_set(from, static_cast<time_t>(not_before)) != nullptr &&
         ASN1_UTCTIME_set(to, static_cast<time_t>(not_after)) != nullptr;
}

}  // namespace

std::string rfc3339_utc(std::uint64_t unix_seconds) {
  auto t = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; 0 seconds gives
  // 1970-01-01T00:00:00+00:00.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

base::Result<std::string> pem_decode(std::string_view pem) {
  std::string body;
  for (std::string_view line : base::split(pem, '\n')) {
    std::string_view text = base::trim_white_space(line);
    // Marker lines are dropped without reading their label, so bare base64 is accepted as well and
    // the kind of object is not checked.
    if (text.starts_with("-----")) continue;
    body += text;
  }
  auto decoded = base::base64_decode(body);
  if (!decoded) {
    return base::Error::invalid("Érvénytelen PEM base64 kódolás").with_cause(decoded.error());
  }
  return std::string(decoded->begin(), decoded->end());
}

std::string pem_encode_certificate(std::string_view der) {
  std::string base64 = base::base64_encode(der);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // Lines hold 64 characters, the last one what is left: 75 bytes of DER make 100 characters,
  // written as 64 and 36.
  for (std::size_t at = 0; at < base64.size(); at += 64) {
    pem += base64.substr(at, 64);
    pem += '\n';
  }
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

base::Result<GeneratedDigitalId> generate_local_digital_id(const DigitalIdRequest& request) {
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return openssl_failure("ECDSA P-256 kulcsgenerálási hiba: {}");

  GeneratedDigitalId out;
  {
    Owned<PKCS8_PRIV_KEY_INFO> info(EVP_PKEY2PKCS8(key.get()));
    if (!info) return openssl_failure("ECDSA P-256 kulcsgenerálási hiba: {}");
    std::string der = ossl::to_der(i2d_PKCS8_PRIV_KEY_INFO, info.get());
    out.pkcs8_der = crypto::SecretBuffer(std::vector<uint8_t>(der.begin(), der.end()));
    // Wipes the string's copy of the private key, which would otherwise stay readable in released
    // memory.
    crypto::secure_zero(der);
  }
  // The key used below is the one loaded back from the PKCS#8 document that is handed out.
  const unsigned char* p = out.pkcs8_der.data();
  // d2i_AutoPrivateKey advances the pointer it is given, so it gets the local `p` and the buffer's
  // start is not lost.
  Owned<EVP_PKEY> loaded(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(out.pkcs8_der.size())));
  if (!loaded) return openssl_failure("PKCS#8 betöltési hiba: {}");

  std::array<uint8_t, 16> serial{};
  crypto::random_bytes(serial);
  // Brings the first byte into 1 to 127: 0x00 becomes 0x01 and 0xFF becomes 0x7F. With the top bit
  // clear the number is positive, and with a non-zero first byte it keeps its full 16 bytes.
  serial[0] = static_cast<uint8_t>((serial[0] & 0x7E) + 1);

  std::string common_name = trimmed(request.common_name);
  if (common_name.empty()) common_name = "Quendrial User";
  std::string organization = trimmed(request.organization);
  if (organization.empty()) organization = "Quendrial Digital ID (Self-Issued)";
  std::string email = trimmed(request.email);
  // A request for 5 days gets 30, and one for 10000 gets 3650.
  std::int64_t days = std::clamp<std::int64_t>(request.validity_days, 30, 3650);
  auto now = static_cast<std::int64_t>(request.now_ms / 1000);
  // Starting 300 seconds early lets a machine whose clock is up to five minutes behind accept the
  // certificate at once.
  std::int64_t not_before = now - 300;
  std::int64_t not_after = now + days * 86'400;

  Owned<X509> certificate(X509_new());
  Owned<BIGNUM> serial_number(BN_bin2bn(serial.data(), serial.size(), nullptr));
  // The name belongs to the certificate, so entries added through it change the subject directly
  // and it is not freed here.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // The chain stops at its first failure, and its order matters: the issuer is copied from the
  // name, so the name must be complete by then. Version 2 means X.509 v3, as the field counts from
  // zero, and v3 is what permits the extensions. An empty email is left out, not written as an
  // empty entry.
  bool built =
      certificate && serial_number && X509_set_version(certificate.get(), 2) == 1 &&
      BN_to_ASN1_INTEGER(serial_number.get(), X509_get_serialNumber(certificate.get())) !=
          nullptr &&
      set_validity(certificate.get(), not_before, not_after) &&
      add_name_entry(name, NID_commonName, MBSTRING_UTF8, common_name) &&
      add_name_entry(name, NID_organizationName, MBSTRING_UTF8, organization) &&
      (email.empty() || add_name_entry(name, NID_pkcs9_emailAddress, MBSTRING_ASC, email)) &&
      X509_set_issuer_name(certificate.get(), name) == 1 &&
      X509_set_pubkey(certificate.get(), loaded.get()) == 1 &&
      add_extension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      add_extension(certificate.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation") &&
      add_extension(certificate.get(), NID_ext_key_usage, "emailProtection,1.3.6.1.5.5.7.3.36");
  if (!built) return openssl_failure("Tanúsítvány aláírási hiba: {}");
  // Signing comes after every field and extension is set, because the signature covers them all.
  // The call returns the signature's size, so zero or less is failure.
  if (X509_sign(certificate.get(), loaded.get(), EVP_sha256()) <= 0) {
    return openssl_failure("Tanúsítvány aláírási hiba: {}");
  }
  // Checks the signature with the same reloaded key that the caller receives, so a mismatched pair
  // is never handed out.
  if (X509_verify(certificate.get(), loaded.get()) != 1) {
    return base::Error::internal("Generált X.509 tanúsítvány önellenőrzése sikertelen");
  }

  out.cert_der = ossl::to_der(i2d_X509, certificate.get());
  LocalCertificateDto& record = out.cert_record;
  record.id = "cert_" + base::new_uuid_v4();
  std::string label = trimmed(request.label);
  // The fallback label uses the common name after its own default was applied, so it is never left
  // with empty parentheses.
  record.label = label.empty() ? fmt::format("Quendrial Digital ID ({})", common_name) : label;
  record.common_name = common_name;
  record.organization = organization;
  record.email = email;
  record.algorithm = "ECDSA-P256-SHA256";
  record.serial_hex = crypto::to_hex(serial);
  // Taken over the DER with its signature, not over the PEM text, so it changes with every
  // generated certificate.
  record.sha256_fingerprint = crypto::to_hex(crypto::sha256(out.cert_der));
  record.valid_from_iso = rfc3339_utc(static_cast<std::uint64_t>(not_before));
  record.valid_to_iso = rfc3339_utc(static_cast<std::uint64_t>(not_after));
  record.is_self_signed = true;
  record.aatl_eutl_trusted = false;
  record.cert_pem = pem_encode_certificate(out.cert_der);
  // Left empty because no vault entry exists yet at this point.
  record.vault_key_ref = "";
  record.storage_mode = "pq_vault";
  record.installed_in_os_store = false;
  record.created_at_ms = request.now_ms;
  return out;
}

base::Result<std::string> install_public_cert_to_os_store(std::string_view cert_pem,
                                                          std::string_view /*label*/) {
  // The decoded bytes are discarded: malformed PEM returns its own error, and well-formed PEM gets
  // the fixed refusal below. The function therefore has no successful result.
  TRY(pem_decode(cert_pem));
  return base::Error::invalid(
      "Linux rendszeren a tanúsítvány nem kerül az operációs rendszer tanúsítványtárába: a "
      "digitális azonosító a Quendrial saját tárolójában marad, és ott használható aláírásra.");
}

std::vector<Pkcs11SlotDto> probe_pkcs11_modules() {
  struct Module {
    const char* path;
    const char* label;
    const char* kind;
  };
  static constexpr std::array<Module, 9> kModules{{
      {"/Library/e-Szemelyi/lib/libeID_hu.dylib", "Magyar e-Személyi Kliens (macOS)", "e_szemelyi"},
      {"/Applications/e-Szemelyi.app/Contents/Frameworks/libeID_hu.dylib",
       "Magyar e-Személyi App (macOS)", "e_szemelyi"},
      {"C:\\Program Files\\e-Szemelyi\\eID_hu_pkcs11.dll", "Magyar e-Személyi (Windows)",
       "e_szemelyi"},
      {"/usr/lib/libeID_hu.so", "Magyar e-Személyi (Linux)", "e_szemelyi"},
      {"/Library/Microsec/e-Szigno/lib/libeszigno-pkcs11.dylib", "Microsec e-Szignó Token",
       "netlock_microsec"},
      {"/usr/local/lib/libykcs11.dylib", "YubiKey PIV (PKCS#11)", "yubikey_piv"},
      {"/opt/homebrew/lib/libykcs11.dylib", "YubiKey PIV (Homebrew)", "yubikey_piv"},
      {"/Library/OpenSC/lib/opensc-pkcs11.so", "OpenSC Smart Card", "opensc"},
      {"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", "OpenSC Smart Card (Linux)", "opensc"},
  }};
  std::vector<Pkcs11SlotDto> slots;
  for (const auto& module : kModules) {
    std::error_code error;
    // The error_code overload reports trouble without throwing, and an unreadable path counts as
    // unavailable. Only the file's presence is tested; the module is not loaded and no card is
    // contacted.
    bool available = std::filesystem::exists(module.path, error) && !error;
    // Absent modules are listed too, so the result has one entry per table row, in table order,
    // and callers must look at the availability flag.
    slots.push_back({module.path, module.label, module.kind, available});
  }
  return slots;
}

// Returns an empty list without looking at any certificate store.
std::vector<OsCertificateProbeDto> probe_os_certificates() { return {}; }

}  // namespace varmello::sign
