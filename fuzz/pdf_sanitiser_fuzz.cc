// The PDF sanitiser as the e-signature routes run it on every uploaded document: the forward
// scan for names that start active content (also written with "#" escapes), the byte ranges of
// existing signatures that shield their bytes, the in-place overwrites, the incremental update
// that neutralises names inside signed bytes, and the report with its two digests.
//
// What the sanitiser promises is checked as well: an overwrite keeps the file's length and
// changes only the names it replaces; the digest computed without the copy is the copy's; an
// update only appends; the report's digests are those of the input and the output; and the
// output, scanned again, has no active name left outside bytes a signature covers.

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "fuzz/fuzz_support.h"
#include "sign/sanitize.h"

namespace {

using namespace varmello;

// A promise broken: said with its line, then a crash that the fuzzer keeps.
void check(bool holds, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: the sanitiser broke its promise\n", where.file_name(), where.line());
  std::abort();
}

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes)); }

void check_in_place(std::string_view pdf, const sign::PdfScan& scan) {
  const std::string copy = sign::apply_neutralisations(pdf, scan);
  check(copy.size() == pdf.size());
  std::size_t at = 0;
  for (const auto& [offset, replacement] : scan.hits) {
    check(offset >= at && offset + replacement.size() <= pdf.size());
    check(copy.compare(at, offset - at, pdf.substr(at, offset - at)) == 0);
    check(copy.compare(offset, replacement.size(), replacement) == 0);
    at = offset + replacement.size();
  }
  check(copy.compare(at, std::string::npos, pdf.substr(at)) == 0);
  check(sign::rewritten_sha256(pdf, scan) == sha256_hex(copy));
}

void check_sanitized(std::string_view pdf) {
  auto sanitized = sign::inspect_and_sanitize_pdf(pdf);
  if (!sanitized) return;
  const std::string& bytes = sanitized->bytes;
  check(bytes.size() >= pdf.size());
  check(sanitized->report.pre_sha256 == sha256_hex(pdf));
  check(sanitized->report.post_sha256 == sha256_hex(bytes));
  auto rescan = sign::scan_pdf(bytes);
  check(rescan.has_value() && rescan->hits.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pdf = fuzz::as_text(data, size);
  auto scan = sign::scan_pdf(pdf);
  check(scan.has_value() == (pdf.size() >= 8 && pdf.starts_with("%PDF-")));
  if (!scan) return 0;
  check_in_place(pdf, *scan);
  auto copy = sign::neutralised_copy(pdf, *scan);
  if (copy) {
    const std::string in_place = sign::apply_neutralisations(pdf, *scan);
    check(copy->bytes.compare(0, in_place.size(), in_place) == 0);
    check(scan->signed_hits.empty()
              ? copy->bytes.size() == pdf.size()
              : copy->objects_updated == 0 || copy->bytes.size() > pdf.size());
  }
  check_sanitized(pdf);
  return 0;
}
