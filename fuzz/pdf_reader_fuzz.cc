// A PDF document as the e-signature routes receive it for verification and signing: the
// syntax reader over the raw bytes (a value's end, a dictionary, an array, a reference), the
// cross-reference structure (tables, streams, /Prev chains, object streams, the rebuilt list of
// a damaged file) with every object it lists read and resolved, the whole-structure check
// before signing, the signature verification, the sanitiser, and the local signer (with a key
// made once per process) followed by a verification of what it wrote.

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sign/digital_id.h"
#include "sign/pades.h"
#include "sign/pdf_structure.h"
#include "sign/pdf_structure_check.h"
#include "sign/pdf_syntax.h"
#include "sign/sanitize.h"

namespace {

using namespace varmello;

// Objects read by number per input, so that a huge /Size stays quick.
constexpr std::uint64_t kObjectsRead = 256;

struct Signer {
  std::string key;
  std::string certificate_pem;
};

const Signer& signer() {
  static const Signer made = [] {
    auto id = sign::generate_local_digital_id(
        {"", "Fuzz Signer", "Fuzz Kft.", "fuzz@example.test", 365, 1'767'000'000'000});
    if (!id) std::abort();
    return Signer{
        .key =
            std::string(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size()),
        .certificate_pem = id->cert_record.cert_pem,
    };
  }();
  return made;
}

void read_syntax(std::string_view text) {
  (void)sign::pdf::parse_dictionary(text);
  (void)sign::pdf::parse_array(text);
  (void)sign::pdf::parse_reference(text);
  (void)sign::pdf::parse_unsigned(text);
  std::size_t at = sign::pdf::skip_white_space(text, 0);
  for (int values = 0; at < text.size() && values < 64; ++values) {
    auto end = sign::pdf::value_end(text, at);
    if (!end || *end <= at) break;
    at = sign::pdf::skip_white_space(text, *end);
  }
}

void read_structure(std::string_view file) {
  (void)sign::pdf::last_startxref(file);
  auto structure = sign::pdf::PdfStructure::read(file);
  if (!structure) return;
  const sign::pdf::Dictionary& trailer = structure->trailer();
  (void)trailer.text();
  for (const char* key : {"Root", "Info", "Encrypt"}) {
    if (const std::string* value = trailer.find(key)) {
      if (auto resolved = structure->resolve(*value)) read_syntax(*resolved);
    }
  }
  const std::uint64_t size = structure->size();
  for (std::uint64_t number = 0; number < size && number < kObjectsRead; ++number) {
    (void)structure->generation_of(number);
    auto text = structure->object_text(number);
    if (!text) continue;
    auto dict = sign::pdf::parse_dictionary(*text);
    if (dict) (void)sign::pdf::decode_stream(*dict, file.substr(0, 64));
  }
  for (const auto& span : structure->objects_in_force()) {
    if (span.begin > span.end || span.end > file.size()) std::abort();
  }
  (void)structure->check_objects();
}

void sign_and_verify(std::string_view document) {
  const Signer& made = signer();
  sign::LocalSignRequest request;
  request.document = document;
  request.private_key_pkcs8 = made.key;
  request.certificate_pem = made.certificate_pem;
  request.signer_name = "Fuzz Signer";
  request.level_label = "AdES";
  request.now_ms = 1'767'000'000'000;
  auto signed_pdf = sign::sign_pdf_bytes_local(request);
  if (!signed_pdf) return;
  if (signed_pdf->compare(0, document.size(), document) != 0) std::abort();
  (void)sign::verify_pdf_signatures(*signed_pdf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = fuzz::as_text(data, size);
  read_syntax(file);
  read_structure(file);
  (void)sign::check_pdf_structure_whole(file);
  (void)sign::verify_pdf_signatures(file);
  auto sanitized = sign::inspect_and_sanitize_pdf(file);
  if (sanitized) sign_and_verify(sanitized->bytes);
  return 0;
}
