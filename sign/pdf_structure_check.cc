/*
 * Searches the raw text for the header and the file's end, then parses the cross-reference and
 * reads the listed objects, returning at the first fault.
 */
#include "sign/pdf_structure_check.h"

#include <string>

#include "sign/pdf_structure.h"

namespace varmello::sign {
namespace {

constexpr std::string_view kRefused = "A PDF szerkezete sérült, nem írható alá: ";
// Other bytes may precede the header, but all five of "%PDF-" must fit in this window, so it
// starts at offset 1019 at the latest.
constexpr std::size_t kHeaderWindow = 1024;

base::Error refused(std::string_view why) {
  return base::Error::invalid(std::string(kRefused) + std::string(why));
}

}  // namespace

base::Result<void> check_pdf_structure_whole(std::string_view pdf) {
  if (pdf.substr(0, kHeaderWindow).find("%PDF-") == std::string_view::npos) {
    return refused("nincs %PDF- fejléc");
  }
  std::size_t startxref = pdf.rfind("startxref");
  std::size_t eof = pdf.rfind("%%EOF");
  // A last "startxref" after the last "%%EOF" means an appended update stopped before its own end
  // marker; the marker found belongs to an earlier revision.
  if (startxref == std::string_view::npos || eof == std::string_view::npos || eof < startxref) {
    return refused("a fájl vége hiányzik (csonka fájl: nincs startxref és %%EOF)");
  }
  // Objects after the last end-of-file marker: an update cut short before its trailer.
  if (pdf.find(" obj", eof) != std::string_view::npos ||
      pdf.find("endobj", eof) != std::string_view::npos) {
    return refused("befejezetlen frissítés a fájl végén (csonka fájl)");
  }
  auto structure = pdf::PdfStructure::read(pdf);
  if (!structure) return refused(structure.error().message());
  // Comes before the repair and object checks, whose failures would otherwise hide this message.
  if (structure->trailer().find("Encrypt")) {
    return base::Error::invalid(std::string(kEncryptedPdfRefusal));
  }
  // A rebuilt object list still counts as a successful read, so success above is not enough.
  if (structure->repaired()) {
    return refused(
        "a kereszthivatkozás nem olvasható úgy, ahogy a fájl megadja (hibás startxref vagy "
        "eltolás)");
  }
  if (auto objects = structure->check_objects(); !objects) {
    return refused(objects.error().message());
  }
  return base::ok();
}

}  // namespace varmello::sign
