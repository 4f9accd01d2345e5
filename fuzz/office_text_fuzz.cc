// Office documents (XLSX, DOCX, PPTX, ODT) through the readers of the knowledge base and of the
// anonymisation run, and the raw bytes through the readers of legacy office files, RTF, XML,
// CSV and PDF string literals.
//
// An input that starts with a zip signature ("PK") is the document itself. Any other input is a
// list of members that the target packs into a zip first, so that mutations reach the XML
// readers instead of dying in the archive's checksums: lines "--- NAME" each start a member whose
// bytes run to the next such line.

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "anonymise/document_text.h"
#include "anonymise/xlsx_tables.h"
#include "fuzz/fuzz_support.h"
#include "knowledge/extract.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

// A zip of the members (deflated, as office programs write them).
bool write_zip(const fs::path& path, const std::vector<fuzz::MarkedPart>& members) {
  archive* out = archive_write_new();
  bool written = archive_write_set_format_zip(out) == ARCHIVE_OK &&
                 archive_write_open_filename(out, path.c_str()) == ARCHIVE_OK;
  for (const auto& [name, data] : members) {
    if (!written || name.empty()) continue;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    written =
        archive_write_header(out, entry) == ARCHIVE_OK &&
        archive_write_data(out, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
  return written;
}

// The document, and one link to it per extension the readers know it by.
const fs::path& document() {
  static const fs::path path = [] {
    const fs::path made = fuzz::scratch_dir() / "document.zip";
    for (const char* ext : {"xlsx", "docx", "pptx", "odt"}) {
      fs::create_symlink(made.filename(), fuzz::scratch_dir() / ("document." + std::string(ext)));
    }
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const fs::path& path = document();
  if (bytes.starts_with("PK")) {
    fuzz::write_file(path, bytes);
  } else if (!write_zip(path, fuzz::marked_parts(bytes))) {
    return 0;
  }
  const fs::path dir = path.parent_path();
  (void)anonymise::extract_document_markdown(dir / "document.xlsx", "xlsx");
  for (const char* ext : {"xlsx", "docx", "pptx", "odt"}) {
    (void)knowledge::extract_file_to_markdown(dir / ("document." + std::string(ext)));
  }

  (void)anonymise::legacy_office_text(bytes);
  (void)anonymise::rtf_text(bytes);
  (void)anonymise::strip_xml_simple(bytes);
  (void)knowledge::strip_xml_to_lines(bytes);
  (void)knowledge::format_csv_markdown(bytes, ',');
  (void)knowledge::extract_pdf_text_lossy(bytes);
  return 0;
}
