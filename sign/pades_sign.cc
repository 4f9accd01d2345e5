#include "sign/pades.h"

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <fmt/format.h>
#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "sign/appearance.h"
#include "sign/certification.h"
#include "sign/digital_id.h"
#include "sign/incremental_update.h"
#include "sign/openssl_handles.h"
#include "sign/pdf_structure.h"
#include "sign/pdf_structure_check.h"
#include "sign/pdf_syntax.h"
#include "sign/sanitize.h"

namespace varmello::sign {
namespace {

using ossl::Owned;
using pdf::Dictionary;
using pdf::ObjectRef;

// Capacity reserved beyond the document for the update, so that appending does not copy it.
constexpr std::size_t kUpdateRoom = 64 * 1024;

constexpr std::string_view kByteRangePlaceholder =
    "/ByteRange [0 0000000000 0000000000 0000000000]";

std::tm utc_time(std::uint64_t now_ms) {
  auto t = static_cast<time_t>(now_ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// An empty signature field the document already has (one its author placed for a signer): the
// signature goes into it instead of into a field of its own.
struct EmptyField {
  ObjectRef field;
  Dictionary field_dict;
  // The widget that shows it: the field itself (a field and its widget in one dictionary), or
  // its first kid.
  ObjectRef widget;
  Dictionary widget_dict;
};

// Where the new objects go and what the catalog and page become.
struct UpdatePlan {
  std::uint64_t signature = 0, appearance = 0, widget = 0;
  // The new field is "Signature_<n>", n its place among the document's signatures counted from
  // 1: the name the verification report gives the same signature.
  std::uint64_t field_number = 1;
  pdf::UpdateTrailer trailer;
  Dictionary catalog;
  ObjectRef page;
  Dictionary page_dict;
  bool certified_already = false;
  std::optional<EmptyField> empty_field;
};

base::Result<ObjectRef> first_page(const pdf::PdfStructure& structure, const Dictionary& catalog) {
  const std::string* pages = catalog.find("Pages");
  auto ref = pages ? pdf::parse_reference(*pages) : std::nullopt;
  for (int depth = 0; ref && depth < 64; ++depth) {
    Dictionary node = TRY(pdf::parse_dictionary(TRY(structure.object_text(ref->number))));
    const std::string* type = node.find("Type");
    if (type && *type == "/Page") return *ref;
    const std::string* kids = node.find("Kids");
    if (!kids) break;
    auto items = TRY(pdf::parse_array(TRY(structure.resolve(*kids))));
    if (items.empty()) break;
    ref = pdf::parse_reference(items.front());
  }
  return base::Error::invalid("A PDF szerkezete nem olvasható: nem található oldal");
}

// An array value (inline or referenced) with `item` appended.
base::Result<std::string> append_to_array(const pdf::PdfStructure& structure,
                                          const std::string* existing, const std::string& item) {
  std::vector<std::string> items;
  if (existing) items = TRY(pdf::parse_array(TRY(structure.resolve(*existing))));
  items.push_back(item);
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

base::Result<Dictionary> resolved_dictionary(const pdf::PdfStructure& structure,
                                             const std::string* value) {
  if (!value) return Dictionary{};
  return pdf::parse_dictionary(TRY(structure.resolve(*value)));
}

// How many of the form's fields are signed signature fields (/FT /Sig with a value); a field
// that cannot be read is not counted.
std::uint64_t signed_signature_fields(const pdf::PdfStructure& structure,
                                      const std::string* fields) {
  if (!fields) return 0;
  auto resolved = structure.resolve(*fields);
  if (!resolved) return 0;
  auto items = pdf::parse_array(*resolved);
  if (!items) return 0;
  std::uint64_t count = 0;
  for (const std::string& item : *items) {
    auto text = structure.resolve(item);
    if (!text) continue;
    auto field = pdf::parse_dictionary(*text);
    if (!field) continue;
    const std::string* type = field->find("FT");
    if (type && *type == "/Sig" && field->find("V")) ++count;
  }
  return count;
}

// The first kid of a field's /Kids, with its dictionary; none when it cannot be read.
std::optional<std::pair<ObjectRef, Dictionary>> first_kid(const pdf::PdfStructure& structure,
                                                          std::string_view kids) {
  auto text = structure.resolve(kids);
  if (!text) return std::nullopt;
  auto items = pdf::parse_array(*text);
  if (!items || items->empty()) return std::nullopt;
  auto ref = pdf::parse_reference(items->front());
  if (!ref) return std::nullopt;
  auto kid_text = structure.object_text(ref->number);
  if (!kid_text) return std::nullopt;
  auto widget = pdf::parse_dictionary(*kid_text);
  if (!widget) return std::nullopt;
  ref->generation = structure.generation_of(ref->number);
  return std::pair(*ref, std::move(*widget));
}

// The first empty signature field (/FT /Sig without /V) of the form's fields, with the widget
// that shows it; none when there is none or it cannot be read.
std::optional<EmptyField> first_empty_signature_field(const pdf::PdfStructure& structure,
                                                      const std::string* fields) {
  if (!fields) return std::nullopt;
  auto resolved = structure.resolve(*fields);
  if (!resolved) return std::nullopt;
  auto items = pdf::parse_array(*resolved);
  if (!items) return std::nullopt;
  for (const std::string& item : *items) {
    auto ref = pdf::parse_reference(item);
    if (!ref) continue;
    auto text = structure.object_text(ref->number);
    if (!text) continue;
    auto field = pdf::parse_dictionary(*text);
    if (!field) continue;
    const std::string* type = field->find("FT");
    if (!type || *type != "/Sig" || field->find("V")) continue;
    ref->generation = structure.generation_of(ref->number);
    EmptyField empty{.field = *ref, .field_dict = *field, .widget = *ref, .widget_dict = *field};
    if (const std::string* kids = field->find("Kids")) {
      auto widget = first_kid(structure, *kids);
      if (!widget) continue;
      empty.widget = widget->first;
      empty.widget_dict = std::move(widget->second);
    }
    return empty;
  }
  return std::nullopt;
}

std::string level_reference(const UpdatePlan& plan, DocMdpMode mode, FinalSignature final) {
  if (mode == DocMdpMode::unlocked) return "";
  // A certification that permits no change (P=1) lets no later signature in: the verifier and
  // readers that honour it would call every later signature a forbidden change. So only the
  // last signature an envelope waits for locks the document, whatever the lock mode: the first
  // of several certifies with P=2 (filling in the form and signing only), the last locks.
  int permission = final == FinalSignature::yes ? 1 : 2;
  if (!plan.certified_already) {
    return fmt::format(
        " /Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
        "/TransformParams /P {} /V /1.2 >> >> ]",
        permission);
  }
  // Only the first signature may certify; a later one that closes the document locks every
  // field instead.
  if (permission != 1) return "";
  return " /Reference [ << /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type "
         "/TransformParams /Action /All /P 1 /V /1.2 >> >> ]";
}

base::Result<UpdatePlan> plan_update(std::string_view document) {
  auto structure = TRY(pdf::PdfStructure::read(document));
  // New objects of an encrypted file would have to be encrypted with its key, which this
  // signer does not have.
  if (structure.trailer().find("Encrypt")) {
    return base::Error::invalid(std::string(kEncryptedPdfRefusal));
  }
  UpdatePlan plan;
  std::uint64_t highest = std::max<std::uint64_t>(structure.size(), 1) - 1;
  highest = std::max<std::uint64_t>(highest, 10);
  plan.signature = highest + 1;
  plan.appearance = highest + 2;
  plan.widget = highest + 3;
  if (!pdf::parse_reference(*structure.trailer().find("Root"))) {
    return base::Error::invalid("A PDF szerkezete nem olvasható: hibás /Root");
  }
  plan.trailer = pdf::trailer_for_update(structure, highest + 1, 3);
  plan.catalog = TRY(pdf::parse_dictionary(TRY(structure.object_text(plan.trailer.root.number))));
  plan.page = TRY(first_page(structure, plan.catalog));
  plan.page.generation = structure.generation_of(plan.page.number);
  plan.page_dict = TRY(pdf::parse_dictionary(TRY(structure.object_text(plan.page.number))));

  if (is_certified_without_changes(document, structure, plan.catalog)) {
    return base::Error::invalid(std::string(kCertifiedNoChangesRefusal));
  }

  std::string widget_ref = ObjectRef{plan.widget, 0}.text();
  Dictionary perms = TRY(resolved_dictionary(structure, plan.catalog.find("Perms")));
  plan.certified_already = perms.find("DocMDP") != nullptr;
  Dictionary form = TRY(resolved_dictionary(structure, plan.catalog.find("AcroForm")));
  plan.field_number = signed_signature_fields(structure, form.find("Fields")) + 1;
  plan.empty_field = first_empty_signature_field(structure, form.find("Fields"));
  if (plan.empty_field) {
    // The field is listed and shown already: only its value and appearance are new.
    plan.trailer = pdf::trailer_for_update(structure, highest + 1, 2);
  } else {
    form.set("Fields", TRY(append_to_array(structure, form.find("Fields"), widget_ref)));
    plan.page_dict.set("Annots",
                       TRY(append_to_array(structure, plan.page_dict.find("Annots"), widget_ref)));
  }
  form.set("SigFlags", "3");
  plan.catalog.set("AcroForm", form.text());
  if (!perms.entries.empty()) plan.catalog.set("Perms", perms.text());
  return plan;
}

// Appends a new version of object `ref` with `dict` as its value.
void append_object(std::string& out, std::vector<pdf::WrittenObject>& objects, const ObjectRef& ref,
                   const Dictionary& dict) {
  objects.push_back({ref.number, ref.generation, out.size()});
  out += fmt::format("{} {} obj\n{}\nendobj\n", ref.number, ref.generation, dict.text());
}

base::Result<Owned<EVP_PKEY>> load_p256_key(std::string_view pkcs8) {
  const auto* p = reinterpret_cast<const unsigned char*>(pkcs8.data());
  Owned<EVP_PKEY> key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size())));
  char group[64] = {};
  std::size_t group_length = 0;
  if (!key || !EVP_PKEY_is_a(key.get(), "EC") ||
      EVP_PKEY_get_group_name(key.get(), group, sizeof group, &group_length) != 1 ||
      std::string_view(group) != "prime256v1") {
    std::string reason = key ? "nem P-256 ECDSA kulcs" : ossl::last_error_text();
    return base::Error::invalid(
        fmt::format("Nem tölthető be az ECDSA P-256 PKCS#8 kulcs: {}", reason));
  }
  return key;
}

base::Error cms_failure() {
  return base::Error::internal(fmt::format("CMS aláírási hiba: {}", ossl::last_error_text()));
}

// A detached CMS SignedData with the PAdES baseline B-B signed attributes: content-type,
// message-digest and ESS signing-certificate-v2 (no signing time: that is the dictionary's /M).
base::Result<std::string> build_cms(X509* certificate, EVP_PKEY* key,
                                    const crypto::Sha256Digest& digest) {
  constexpr unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
  Owned<CMS_ContentInfo> cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms) return cms_failure();
  CMS_SignerInfo* signer =
      CMS_add1_signer(cms.get(), certificate, key, EVP_sha256(), flags | CMS_CADES);
  if (!signer) return cms_failure();
  if (CMS_signed_get_attr_by_NID(signer, NID_pkcs9_contentType, -1) < 0 &&
      CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                  OBJ_nid2obj(NID_pkcs7_data), -1) != 1) {
    return cms_failure();
  }
  if (CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                                  digest.data(), static_cast<int>(digest.size())) != 1) {
    return cms_failure();
  }
  // The signature covers the DER SET OF the signed attributes (sorted as DER asks).
  STACK_OF(X509_ATTRIBUTE)* attributes = sk_X509_ATTRIBUTE_new_null();
  for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
    sk_X509_ATTRIBUTE_push(attributes, CMS_signed_get_attr(signer, i));
  }
  unsigned char* encoded = nullptr;
  int encoded_length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &encoded,
                                     ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  sk_X509_ATTRIBUTE_free(attributes);
  if (encoded_length <= 0) return cms_failure();
  std::string signed_attributes(reinterpret_cast<char*>(encoded),
                                static_cast<std::size_t>(encoded_length));
  OPENSSL_free(encoded);

  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  std::size_t signature_length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &signature_length,
                     reinterpret_cast<const unsigned char*>(signed_attributes.data()),
                     signed_attributes.size()) != 1) {
    return cms_failure();
  }
  std::vector<unsigned char> signature(signature_length);
  if (EVP_DigestSign(context.get(), signature.data(), &signature_length,
                     reinterpret_cast<const unsigned char*>(signed_attributes.data()),
                     signed_attributes.size()) != 1) {
    return cms_failure();
  }
  ASN1_OCTET_STRING* slot = CMS_SignerInfo_get0_signature(signer);
  if (!slot || ASN1_STRING_set(slot, signature.data(), static_cast<int>(signature_length)) != 1) {
    return cms_failure();
  }
  std::string der = ossl::to_der(i2d_CMS_ContentInfo, cms.get());
  if (der.empty()) return cms_failure();
  return der;
}

}  // namespace

base::Result<std::string> sign_pdf_bytes_local(const LocalSignRequest& request) {
  // A damaged file is refused rather than signed on a repaired guess of its structure.
  TRY(check_pdf_structure_whole(request.document));
  // The report is not returned here, so its hashes are not computed.
  PdfScan scan = TRY(scan_pdf(request.document));
  std::string certificate_der = TRY(pem_decode(request.certificate_pem));
  std::string fingerprint = crypto::to_hex(crypto::sha256(certificate_der)).substr(0, 12);
  std::tm tm = utc_time(request.now_ms);
  std::string time_text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}Z", tm.tm_year + 1900,
                                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  std::string pdf_time = fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", tm.tm_year + 1900,
                                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Names inside bytes an earlier signature covers are neutralised in an update of their own
  // (the signature's update then builds on it), never overwritten in place.
  std::string out = TRY(neutralised_copy(request.document, scan, kUpdateRoom)).bytes;
  UpdatePlan plan = TRY(plan_update(out));

  if (out.empty() || out.back() != '\n') out += '\n';
  std::vector<pdf::WrittenObject> objects;

  std::size_t signature_offset = out.size();
  objects.push_back({plan.signature, 0, signature_offset});
  std::string reference = level_reference(plan, request.mode, request.final_signature);
  out += fmt::format(
      "{} 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name ({}) "
      "/M ({}) /Reason (Quendrial Tessorin Digital Signature){} {} /Contents <",
      plan.signature, pdf_escape_ascii(request.signer_name), pdf_time, reference,
      kByteRangePlaceholder);
  std::size_t contents_open = out.size() - 1;
  out += std::string(kReservedCmsHexDigits, '0');
  out += "> >>\nendobj\n";

  objects.push_back({plan.appearance, 0, out.size()});
  std::string stream = build_signature_appearance_stream(request.signer_name, fingerprint,
                                                         request.level_label, 190, 56, time_text);
  out += fmt::format(
      "{} 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 190 56] /Resources << /Font << /F1 "
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length {} >>\nstream\n{}\n"
      "endstream\nendobj\n",
      plan.appearance, stream.size(), stream);

  const bool locks = reference.find("/FieldMDP") != std::string::npos;
  constexpr std::string_view kLock = "<< /Type /SigFieldLock /Action /All /P 1 >>";
  if (plan.empty_field) {
    EmptyField& empty = *plan.empty_field;
    empty.field_dict.set("V", ObjectRef{plan.signature, 0}.text());
    // A lock the document's author gave the field stays as it is.
    if (locks && !empty.field_dict.find("Lock")) empty.field_dict.set("Lock", std::string(kLock));
    Dictionary& widget = empty.widget == empty.field ? empty.field_dict : empty.widget_dict;
    widget.set("AP", fmt::format("<< /N {} >>", ObjectRef{plan.appearance, 0}.text()));
    // A widget kid inherits the value from its field; poppler (pdfsig) reads it from the
    // widget alone, so the widget names it too.
    if (empty.widget != empty.field) widget.set("V", ObjectRef{plan.signature, 0}.text());
    append_object(out, objects, empty.field, empty.field_dict);
    if (empty.widget != empty.field) append_object(out, objects, empty.widget, empty.widget_dict);
  } else {
    objects.push_back({plan.widget, 0, out.size()});
    const std::string lock = locks ? " /Lock " + std::string(kLock) : "";
    out += fmt::format(
        "{} 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature_{}) /V {} 0 R /P {} "
        "/F 132 /Rect [36 36 226 92] /AP << /N {} 0 R >>{} >>\nendobj\n",
        plan.widget, plan.field_number, plan.signature, plan.page.text(), plan.appearance, lock);
  }

  if (reference.find("/DocMDP") != std::string::npos) {
    Dictionary perms;
    perms.set("DocMDP", ObjectRef{plan.signature, 0}.text());
    plan.catalog.set("Perms", perms.text());
  }
  const ObjectRef& root = plan.trailer.root;
  append_object(out, objects, root, plan.catalog);
  if (!plan.empty_field && plan.page.number != root.number) {
    append_object(out, objects, plan.page, plan.page_dict);
  }
  pdf::append_cross_reference(out, plan.trailer, std::move(objects));

  std::size_t a = contents_open;
  std::size_t b = a + kReservedCmsHexDigits + 2;
  std::size_t c = out.size() - b;
  std::string byte_range = fmt::format("/ByteRange [0 {} {} {}]", a, b, c);
  if (byte_range.size() > kByteRangePlaceholder.size()) {
    return base::Error::invalid("PDF mérete meghaladta a ByteRange tartományt");
  }
  byte_range.resize(kByteRangePlaceholder.size(), ' ');
  std::size_t placeholder = out.find(kByteRangePlaceholder, signature_offset);
  if (placeholder == std::string::npos) {
    return base::Error::invalid("Nem található a ByteRange helyfoglaló");
  }
  out.replace(placeholder, byte_range.size(), byte_range);

  crypto::Sha256 hasher;
  hasher.update(std::string_view(out).substr(0, a));
  hasher.update(std::string_view(out).substr(b, c));
  crypto::Sha256Digest digest = hasher.finalize();

  Owned<EVP_PKEY> key = TRY(load_p256_key(request.private_key_pkcs8));
  Owned<X509> certificate = ossl::certificate_from_der(certificate_der);
  if (!certificate) return base::Error::invalid("Érvénytelen X.509 tanúsítvány");
  std::string cms = TRY(build_cms(certificate.get(), key.get(), digest));
  std::string hex = crypto::to_hex(crypto::byte_view(cms));
  if (hex.size() > kReservedCmsHexDigits) {
    return base::Error::invalid("A generált CMS aláírás túl nagy a fenntartott /Contents mezőhöz");
  }
  out.replace(a + 1, hex.size(), hex);
  return out;
}

}  // namespace varmello::sign
