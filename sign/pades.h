#pragma once
// PAdES baseline B-B signatures made on this machine with a local digital ID, and their
// verification. Signing appends one incremental update to the (sanitised) document: the
// signature dictionary, its visible appearance, the widget, and new versions of the catalog
// (/AcroForm with the field, /Perms for a certification) and of the first page (the widget in
// /Annots); the cross-reference of the update is a table or a stream, as the file's own newest
// one is. Earlier bytes never change. CMS, keys and certificates go through OpenSSL.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

// Room reserved for the CMS object: 4096 bytes, written as 8192 hexadecimal digits.
inline constexpr std::size_t kReservedCmsHexDigits = 8192;

enum class FinalSignature { no, yes };

// Views: the caller keeps the bytes alive for the call.
struct LocalSignRequest {
  std::string_view document;
  std::string_view private_key_pkcs8;  // unencrypted PKCS#8 DER of an ECDSA P-256 key
  std::string_view certificate_pem;
  std::string_view signer_name;  // /Name and the appearance
  std::string_view level_label;  // a line of the appearance
  DocMdpMode mode = DocMdpMode::lock_on_final;
  FinalSignature final_signature = FinalSignature::no;
  std::uint64_t now_ms = 0;  // the signing time (/M and the appearance)
};

base::Result<std::string> sign_pdf_bytes_local(const LocalSignRequest& request);

// Checks every signature found through its /ByteRange: the digest of the covered bytes and the
// signature over the signed attributes with the certificate carried in the CMS. Integrity
// only: no certificate chain, trust list, revocation or validity period is looked at.
base::Result<PadesVerifyReport> verify_pdf_signatures(std::string_view pdf);

// What verify_pdf_signatures checks, as the report says it.
extern const std::string_view kVerifyChecksMade;

}  // namespace varmello::sign
