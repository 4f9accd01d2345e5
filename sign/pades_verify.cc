/*
 * Scans a PDF for byte ranges and reports, for each one whose signature value can be read, whether
 * the digest and the CMS signature hold. verify_pdf_signatures first takes over the sanitiser's
 * report, then walks the file from one "/ByteRange" to the next: find_contents_hex gets the
 * digits, hex_to_bytes decodes them, and check_cms fills the item from the CMS and the covered
 * bytes. Notes and overall verdicts come last, because they compare each signature with the whole
 * set. The helpers keep no state of their own, but check_cms relies on OpenSSL's error queue, so
 * the order of its calls matters.
 */
#include "sign/pades.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "sign/certification.h"
#include "sign/openssl_handles.h"
#include "sign/pdf_syntax.h"
#include "sign/sanitize.h"
#include "sign/signed_bytes.h"

namespace varmello::sign {

// Copied into every report as checks_made, so it has to change together with what check_cms really
// checks.
const std::string_view kVerifyChecksMade =
    "Csak integritás-ellenőrzés: a lefedett bájttartományok SHA-256 kivonata és az aláírás a "
    "CMS-ben hordozott tanúsítvány nyilvános kulcsával. Tanúsítványlánc, bizalmi lista, "
    "visszavonás és érvényességi idő nem került ellenőrzésre. / Integrity only: the digest of "
    "the covered byte ranges and the signature with the public key of the certificate carried "
    "in the CMS. No certificate chain, trust list, revocation or validity period was checked.";

namespace {

using ossl::Owned;

// The fallback search looks from 512 bytes before "/ByteRange" to 24,576 bytes after it; a
// hexadecimal string that does not close inside that window is not found.
constexpr std::size_t kRangeWindow = 512;
constexpr std::size_t kContentsWindowAfter = 24'576;
// DER of the time-stamp token attribute's identifier, 1.2.840.113549.1.9.16.2.14.
constexpr std::string_view kTimeStampTokenOid =
    "\x06\x0B\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x02\x0E";

// Drops everything that is not a hexadecimal digit, so line breaks and spaces inside the string do
// not disturb the pairing of digits in hex_to_bytes.
std::string hex_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

// Whether the gap between a byte range's two parts is a hexadecimal string and nothing else,
// brackets included or not: then the range leaves out only the signature value.
bool gap_is_hex_string(std::string_view pdf, std::uint64_t gap_start, std::uint64_t gap_end) {
  // Needs gap_start <= gap_end and gap_start within the file: substr throws past the end, and the
  // unsigned subtraction would wrap. The caller therefore runs is_usable_byte_range first.
  std::string_view gap = pdf.substr(gap_start, gap_end - gap_start);
  // With "<ab>" at offsets 10 to 13, the gap 10..14 holds the brackets and they are stripped here;
  // the gap 11..13 does not, so the bytes at 10 and 13 must be the brackets. The bounds tests come
  // before the indexing they protect.
  if (gap.size() >= 2 && gap.front() == '<' && gap.back() == '>') {
    gap = gap.substr(1, gap.size() - 2);
  } else if (gap_start == 0 || pdf[gap_start - 1] != '<' || gap_end >= pdf.size() ||
             pdf[gap_end] != '>') {
    return false;
  }
  return std::ranges::all_of(gap, [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || pdf::is_white_space(c);
  });
}

// The /Contents hexadecimal string of the signature dictionary. The byte range leaves out
// exactly that string, so its gap is read first (this also finds a /Contents written before a
// long way before /ByteRange); otherwise the first "/Contents" in the window whose value is a
// hexadecimal string (a page's "/Contents 5 0 R" is passed over).
std::optional<std::string> find_contents_hex(std::string_view pdf, std::size_t p,
                                             std::uint64_t gap_start, std::uint64_t gap_end) {
  // Only a gap that includes its brackets is taken here; a range that leaves the brackets outside
  // its gap goes on to the window search below.
  if (gap_end - gap_start >= 2 && pdf[gap_start] == '<' && pdf[gap_end - 1] == '>' &&
      gap_is_hex_string(pdf, gap_start, gap_end)) {
    return hex_digits(pdf.substr(gap_start + 1, gap_end - gap_start - 2));
  }
  std::size_t start = p > kRangeWindow ? p - kRangeWindow : 0;
  // The length counts from start, not from p: for p = 2000 the window starts at 1488 and spans 512
  // + 24,576 bytes. Near the end of the file substr shortens it.
  std::string_view window = pdf.substr(start, p - start + kContentsWindowAfter);
  std::size_t at = 0;
  while ((at = window.find("/Contents", at)) != std::string_view::npos) {
    // Steps over the nine characters of "/Contents", so the next find makes progress even when
    // this value is rejected.
    at += 9;
    std::size_t value = pdf::skip_white_space(window, at);
    // A second '<' would open a dictionary, not a hexadecimal string.
    if (value < window.size() && window[value] == '<' &&
        (value + 1 >= window.size() || window[value + 1] != '<')) {
      std::size_t close = window.find('>', value);
      if (close == std::string_view::npos) return std::nullopt;
      return hex_digits(window.substr(value + 1, close - value - 1));
    }
  }
  return std::nullopt;
}

std::string hex_to_bytes(std::string_view hex) {
  // An odd digit count yields an empty string, which check_cms then reports as a truncated DER
  // element; the signature is still listed.
  if (hex.size() % 2 != 0) return {};
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // std::stoi throws on text that is not a number, so the input must already have passed through
    // hex_digits. "30" becomes the byte 0x30.
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string common_name(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  // Starting from -1 searches from the first entry, so a subject with several common names gives
  // the first.
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return "Ismeretlen aláíró";
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  // ASN1_STRING_to_UTF8 allocates this buffer and the caller must free it; on a negative length
  // there is nothing to free. The subject, entry and value pointers above belong to the
  // certificate.
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return "Ismeretlen aláíró";
  std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return base::is_valid_utf8(name) ? name : "Ismeretlen aláíró";
}

// The digest of the two covered ranges with the algorithm the signer names; nullopt when
// OpenSSL does not know it.
std::optional<std::string> range_digest(const EVP_MD* md, std::string_view first,
                                        std::string_view second) {
  // The two parts are hashed as one stream in file order, without the gap between them. A null md
  // is tested before any OpenSSL call uses it.
  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md || !context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(context.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out, &length) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(out), length);
}

// Gives OpenSSL's name for a known identifier and the dotted number for others; text longer than
// the buffer is cut. The zeroed buffer makes a failed conversion an empty string.
std::string object_text(const ASN1_OBJECT* object) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, object, 0);
  return text;
}

// Fills the CMS-derived fields of `item`; a failure's text when the CMS cannot be processed.
// The signature over the signed attributes is checked by OpenSSL with the certificate's key,
// whatever its kind (RSA PKCS#1 v1.5 or PSS, ECDSA on any curve, EdDSA); when OpenSSL cannot
// check it (an algorithm it does not have), the item says "not checked" and why.
std::optional<std::string> check_cms(std::string_view cms_bytes, std::string_view first,
                                     std::string_view second, VerifiedSignatureItem& item) {
  if (cms_bytes.size() < 2) return "Csonka DER elem";
  const auto* p = reinterpret_cast<const unsigned char*>(cms_bytes.data());
  // d2i reads one DER object and moves p past it, so the zero padding that fills up the reserved
  // /Contents space is ignored.
  Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_bytes.size())));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    ossl::last_error_text();
    return "Hiányos CMS ContentInfo";
  }
  // get1 hands over a stack that this function must release. The certificate chosen below is
  // borrowed from it, so the stack has to outlive every use of that pointer.
  Owned<STACK_OF(X509)> certificates(CMS_get1_certs(cms.get()));
  if (!certificates || sk_X509_num(certificates.get()) == 0) {
    return "Hiányzik a tanúsítvány a CMS blokkból";
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (!signers || sk_CMS_SignerInfo_num(signers) == 0) return "Hiányzik a SignerInfo";
  // Only the first SignerInfo is read; any others have no effect on the item.
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // The last certificate is the fallback; the loop replaces it with the first one that matches the
  // signer's identifier, where a comparison result of 0 means a match.
  X509* certificate = sk_X509_value(certificates.get(), sk_X509_num(certificates.get()) - 1);
  for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
    if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(certificates.get(), i)) == 0) {
      certificate = sk_X509_value(certificates.get(), i);
      break;
    }
  }
  // Fingerprint and name are filled before the remaining checks can fail; the caller resets them
  // whenever a failure text is returned.
  std::string certificate_der = ossl::to_der(i2d_X509, certificate);
  item.cert_fingerprint_sha256 = crypto::to_hex(crypto::sha256(certificate_der));
  item.signer_cn = common_name(certificate);
  // The document digest is compared with the messageDigest attribute, so a signer without signed
  // attributes cannot be handled by the steps below.
  if (CMS_signed_get_attr_count(signer) <= 0) return "Hiányzik a signedAttrs mező";
  if (const ASN1_STRING* signature = CMS_SignerInfo_get0_signature(signer);
      !signature || ASN1_STRING_length(signature) == 0) {
    return "Hiányzik az aláírás bájt";
  }
  X509_ALGOR* digest_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest_algorithm, nullptr);
  const ASN1_OBJECT* digest_oid = nullptr;
  if (digest_algorithm) X509_ALGOR_get0(&digest_oid, nullptr, nullptr, digest_algorithm);
  const EVP_MD* md = digest_oid ? EVP_get_digestbyobj(digest_oid) : nullptr;
  auto digest = range_digest(md, first, second);
  // An unknown digest is no processing failure: returning nullopt lets the caller keep the
  // signer's name and fingerprint next to the "not checked" note.
  if (!digest) {
    ossl::last_error_text();
    item.signature_checked = false;
    item.notes.push_back(fmt::format(
        "Az aláírás nem ellenőrizhető: ismeretlen kivonatoló algoritmus ({}) / Not checked: "
        "unknown digest algorithm ({})",
        digest_oid ? object_text(digest_oid) : "?", digest_oid ? object_text(digest_oid) : "?"));
    return std::nullopt;
  }
  // The -3 makes OpenSSL return the attribute only if it occurs exactly once and has exactly one
  // value; otherwise the pointer is null and the digest counts as not matching.
  auto* message_digest = static_cast<ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  // This ties the file's bytes to the signed attributes, while the verification below ties those
  // attributes to the key; neither result is enough alone. Lengths are compared first so that
  // memcmp stays within both buffers.
  item.digest_matches =
      message_digest &&
      static_cast<std::size_t>(ASN1_STRING_length(message_digest)) == digest->size() &&
      std::memcmp(digest->data(), ASN1_STRING_get0_data(message_digest), digest->size()) == 0;
  // The loop below draws conclusions from every queued error, so entries left by earlier calls
  // must be gone before the verification.
  ERR_clear_error();
  // Gives the signer the public key that CMS_SignerInfo_verify uses; without it the verification
  // has no key to work with.
  CMS_SignerInfo_set1_signer_cert(signer, certificate);
  if (CMS_SignerInfo_verify(signer) == 1) {
    item.signature_valid = true;
  } else {
    // OpenSSL queues CMS_R_VERIFICATION_FAILURE only when it did check the signature and it
    // did not match; any other reason means the check could not be made.
    bool mismatch = false;
    // Peeks at the oldest error, then removes it in the loop step, so the whole queue is examined
    // and ends up empty.
    for (unsigned long code = 0; (code = ERR_peek_error()) != 0; ERR_get_error()) {
      if (ERR_GET_LIB(code) == ERR_LIB_CMS && ERR_GET_REASON(code) == CMS_R_VERIFICATION_FAILURE) {
        mismatch = true;
      }
    }
    if (!mismatch) {
      item.signature_checked = false;
      std::string algorithm = "?";
      // The comma expression first lets OpenSSL fill the pointer, then tests it for null.
      if (X509_ALGOR* signature_algorithm = nullptr;
          (CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, nullptr, &signature_algorithm),
           signature_algorithm)) {
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, signature_algorithm);
        if (oid) algorithm = object_text(oid);
      }
      item.notes.push_back(fmt::format(
          "Az aláírás nem ellenőrizhető: az OpenSSL nem ismeri az algoritmust ({}) / Not "
          "checked: OpenSSL cannot check this signature algorithm ({})",
          algorithm, algorithm));
    }
  }
  ossl::last_error_text();
  return std::nullopt;
}

}  // namespace

base::Result<PadesVerifyReport> verify_pdf_signatures(std::string_view pdf) {
  // The report of the sanitiser without making its copy: the document's hash is its pre_sha256.
  PdfScan scan = TRY(scan_pdf(pdf));
  PadesVerifyReport report;
  report.document_sha256 = crypto::to_hex(crypto::sha256(pdf));
  // Only the report member is moved out; scan's hits are still needed below.
  report.sanitize_report = std::move(scan.report);
  report.sanitize_report.pre_sha256 = report.document_sha256;
  // Without hits the sanitised copy would equal the input, so the hash is reused.
  report.sanitize_report.post_sha256 =
      scan.hits.empty() ? report.document_sha256 : rewritten_sha256(pdf, scan);
  // Replaces the hash set above. If the copy cannot be made, verification still goes on, and the
  // error is recorded as a risk in the sanitiser's report.
  if (!scan.signed_hits.empty()) {
    // Rare: the copy the sanitiser would make carries an update of its own.
    auto copy = neutralised_copy(pdf, scan);
    if (copy) {
      report.sanitize_report.post_sha256 = crypto::to_hex(crypto::sha256(copy->bytes));
      note_signed_active_content(report.sanitize_report, scan.signed_hits.size(),
                                 copy->objects_updated);
    } else {
      report.sanitize_report.shadow_risks.push_back(copy.error().message());
      report.sanitize_report.is_clean = false;
    }
  }
  report.checks_made = std::string(kVerifyChecksMade);
  std::uint64_t largest_end = 0;
  // This vector and the next run parallel to report.signatures. Their push_backs come after the
  // last continue in the loop, so index i means the same signature in all three.
  std::vector<bool> certifications_without_changes;
  std::vector<bool> leaves_out_more;
  bool any_range = false;
  std::size_t p = 0;
  while (p + 10 <= pdf.size()) {
    std::size_t hit = pdf.find("/ByteRange", p);
    if (hit == std::string_view::npos) break;
    // Moves past the ten characters of "/ByteRange" before any continue, so a rejected range
    // cannot stall the loop.
    p = hit + 10;
    auto range = read_byte_range(pdf, hit);
    if (!range) continue;
    if (!is_usable_byte_range(*range, pdf.size())) continue;
    // The covered parts are [a, a + m) and [b, b + n); the gap runs from a + m up to b.
    auto [a, m, b, n] = *range;
    largest_end = std::max(largest_end, b + n);
    any_range = true;
    auto hex = find_contents_hex(pdf, hit, a + m, b);
    if (!hex) continue;

    VerifiedSignatureItem item;
    // A running number from 1, not the name of the PDF's form field; the integrity notes use the
    // same numbering.
    item.field_name = fmt::format("Signature_{}", report.signatures.size() + 1);
    item.byte_range = {a, m, b, n};
    item.byte_range_covers_eof = b + n == pdf.size();
    // A range signs the whole file only when it leaves out nothing but its own signature value:
    // bytes before its first part or inside a wider gap are signed by nobody, and whatever lies
    // there (a page, objects of a forged copy) may have been changed at will.
    const bool leaves_out_only_value = a == 0 && gap_is_hex_string(pdf, a + m, b);
    leaves_out_more.push_back(!leaves_out_only_value);
    item.covers_whole_file = item.byte_range_covers_eof && leaves_out_only_value;
    item.changed_after = !item.byte_range_covers_eof;
    std::string cms = hex_to_bytes(*hex);
    std::string_view markers = permission_window(pdf, hit);
    item.doc_mdp_permission = permission_near(markers);
    // P = 1 counts as a ban on changes only if the DocMDP transform is named as well.
    bool certifies_no_changes = item.doc_mdp_permission == 1 && names_doc_mdp_transform(markers);
    certifications_without_changes.push_back(certifies_no_changes);
    // Says only that a time-stamp marker is present, either as text near the signature or as the
    // attribute's identifier in the CMS; the token itself is not verified.
    item.has_timestamp_token = markers.find("ETSI.RFC3161") != std::string_view::npos ||
                               cms.find(kTimeStampTokenOid) != std::string::npos;
    // Overwrites whatever check_cms had filled in before it failed. The item is still added, so a
    // malformed signature counts and keeps valid_all false.
    if (auto failure = check_cms(cms, pdf.substr(a, m), pdf.substr(b, n), item)) {
      item.notes.push_back("CMS feldolgozási figyelmeztetés: " + *failure);
      item.signer_cn = "Ismeretlen";
      item.cert_fingerprint_sha256.clear();
      item.digest_matches = false;
      item.signature_valid = false;
    }
    report.signatures.push_back(std::move(item));
  }
  report.signature_count = report.signatures.size();
  report.post_signature_bytes =
      report.signatures.empty() || !any_range ? 0 : pdf.size() - largest_end;
  bool signatures_valid =
      !report.signatures.empty() && std::ranges::all_of(report.signatures, [](const auto& item) {
        return item.digest_matches && item.signature_valid;
      });
  bool forbidden_change = false;
  for (std::size_t i = 0; i < report.signatures.size(); ++i) {
    if (!leaves_out_more[i]) continue;
    forbidden_change = true;
    report.integrity_notes.push_back(fmt::format(
        "A(z) {}. aláírás bájttartománya az aláírás értékén kívül is kihagy bájtokat, azok "
        "aláíratlanok / the byte range of signature {} leaves out more than the signature value: "
        "those bytes are not signed",
        i + 1, i + 1));
  }
  for (std::size_t i = 0; i < report.signatures.size(); ++i) {
    auto& item = report.signatures[i];
    if (!item.changed_after) continue;
    // End of the second covered part: in a file of 1000 bytes with an end of 900, the note names
    // 100 changed bytes.
    std::uint64_t end = item.byte_range[2] + item.byte_range[3];
    std::string what = fmt::format(
        "A(z) {}. aláírás után {} bájt változás került a fájlba / {} bytes were changed after "
        "signature {}",
        i + 1, pdf.size() - end, pdf.size() - end, i + 1);
    // Changes after a P = 1 certification are forbidden even when a later signature covers them,
    // so this case is tested first. If neither branch applies, the trailing bytes are reported
    // once, by the note after the loop.
    if (certifications_without_changes[i]) {
      forbidden_change = true;
      report.integrity_notes.push_back(
          what +
          "; a tanúsító aláírás (DocMDP P=1) semmilyen változást nem enged / the certification "
          "(DocMDP P=1) allows no change");
    } else if (end < largest_end) {
      report.integrity_notes.push_back(
          what + "; egy későbbi aláírás lefedi őket / a later signature covers them");
    }
  }
  if (report.post_signature_bytes > 0) {
    report.integrity_notes.push_back(fmt::format(
        "Az utolsó aláírás után {} bájt aláíratlan változás került a fájlba, a fájl nem "
        "egészében aláírt / {} unsigned bytes were added after the last signature: the document "
        "is not signed as a whole",
        report.post_signature_bytes, report.post_signature_bytes));
  }
  // Bytes added after the last signature do not by themselves clear valid_all, but they do clear
  // intact: 100 such bytes after a valid signature that permits changes give true and false.
  report.valid_all = signatures_valid && !forbidden_change;
  report.intact = report.valid_all && report.post_signature_bytes == 0;
  return report;
}

}  // namespace varmello::sign
