/*
 * Compares a document's SHA-256 with the one its envelope recorded and turns a difference into a
 * conflict error. `check_recorded_document` works out from the path which of the two digests
 * applies, reads the file and hands the bytes to `matches_recorded_digest`. Callers that already
 * hold the bytes can use the latter directly.
 */
#include "sign/recorded_digest.h"

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/text.h"
#include "crypto/sha256.h"
#include "sign/blank_text_internal.h"

namespace varmello::sign {

namespace {

std::string_view document_label(bool signed_copy) {
  return signed_copy ? "Az aláírt PDF" : "A forrás PDF";
}

}  // namespace

base::Result<void> matches_recorded_digest(const EnvelopeDto& envelope, bool signed_copy,
                                           std::string_view document, std::string_view path) {
  const std::string& recorded = signed_copy ? envelope.signed_sha256 : envelope.source_sha256;
  // The match is exact text, so the recorded digest must be spelled just as `to_hex` writes it.
  if (is_blank(recorded) || crypto::to_hex(crypto::sha256(document)) == recorded) {
    return base::ok();
  }
  return base::Error::conflict(
      fmt::format("{} nem egyezik a borítékban rögzített SHA-256 lenyomattal, nem írható alá: {}",
                  document_label(signed_copy), path));
}

base::Result<void> check_recorded_document(const EnvelopeDto& envelope, const std::string& path) {
  const bool signed_copy =
      !is_blank(envelope.local_signed_pdf_path) && path == envelope.local_signed_pdf_path;
  const std::string& recorded = signed_copy ? envelope.signed_sha256 : envelope.source_sha256;
  // Tested before reading, so without a digest even a missing file passes.
  if (is_blank(recorded)) return base::ok();
  auto read = base::read_file(path);
  if (!read) {
    return base::Error::conflict(
        fmt::format("{} hiányzik vagy nem olvasható: {}", document_label(signed_copy), path));
  }
  return matches_recorded_digest(envelope, signed_copy, *read, path);
}

}  // namespace varmello::sign
