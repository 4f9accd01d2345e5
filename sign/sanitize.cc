#include "sign/sanitize.h"

#include <fmt/format.h>
#include <array>
#include <cstring>

#include "base/syscall.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "sign/neutralising_update.h"
#include "sign/pdf_syntax.h"
#include "sign/signed_bytes.h"

namespace varmello::sign {
namespace {

enum class Flag { javascript, open_action, launch, rich_media, none, xfa, aa };

struct Neutralisation {
  std::string_view token;
  std::string_view replacement;
  std::string_view label;
  Flag flag;
};

// Applied in this order; each replacement has its token's length.
constexpr std::array<Neutralisation, 9> kRows{{
    {"/JavaScript", "/QvNoScript", "JavaScript", Flag::javascript},
    {"/JS", "/NO", "JS", Flag::javascript},
    {"/OpenAction", "/QvNoAction", "OpenAction", Flag::open_action},
    {"/Launch", "/QvNoLn", "Launch", Flag::launch},
    {"/RichMedia", "/QvNoMedia", "RichMedia", Flag::rich_media},
    {"/GoToE", "/QvNoE", "GoToE", Flag::none},
    {"/GoToR", "/QvNoR", "GoToR", Flag::none},
    {"/XFA", "/QvN", "XFA", Flag::xfa},
    {"/AA", "/NA", "AA", Flag::aa},
}};

// Where a name ends for a PDF reader: at white space (NUL and form feed included) and at the
// delimiters that can follow a key before its value ("%" starts a comment). A name followed by
// a form feed or a comment is still the key a reader acts on, so it is neutralised as well.
bool ends_name(char c) {
  switch (c) {
    case '\0':
    case '\f':
    case '%':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '(':
    case '/':
    case '<':
    case '>':
    case '[':
      return true;
    default:
      return false;
  }
}

void set_flag(PdfSanitizeReport& report, Flag flag) {
  switch (flag) {
    case Flag::javascript:
      report.has_javascript = true;
      break;
    case Flag::open_action:
      report.has_open_action = true;
      break;
    case Flag::launch:
      report.has_launch = true;
      break;
    case Flag::rich_media:
      report.has_rich_media = true;
      break;
    case Flag::xfa:
      report.has_xfa = true;
      break;
    case Flag::aa:
      report.has_aa = true;
      break;
    case Flag::none:
      break;
  }
}

constexpr std::size_t kPrefaultFrom = 1 << 20;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14), absent from older headers

// The row whose token starts at `at` and ends at a delimiter or the end of the file.
std::optional<std::size_t> row_at(std::string_view pdf, std::size_t at) {
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    std::string_view token = kRows[row].token;
    if (pdf.compare(at, token.size(), token) != 0) continue;
    std::size_t after = at + token.size();
    if (after == pdf.size() || ends_name(pdf[after])) return row;
  }
  return std::nullopt;
}

// The replacement of a name written with "#" escapes: its first bytes, as many as the name has.
// Letters only, and no row's token starts with "/Q".
constexpr std::string_view kEscapedReplacement = "/QvNoEscapedNameQvNoEscapedNameQv";
// The longest name that can spell a token: "/JavaScript" with every letter escaped.
constexpr std::size_t kLongestEscapedName = 1 + 3 * 10;
static_assert(kEscapedReplacement.size() >= kLongestEscapedName);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct EscapedName {
  std::size_t row = 0;
  std::size_t length = 0;
};

// The row whose token the name at `at` spells once its "#" escapes are decoded, as a reader
// decodes them, and the name's length. The name runs to the next white space or delimiter, which
// must end it as a token is ended.
std::optional<EscapedName> escaped_row_at(std::string_view pdf, std::size_t at) {
  std::size_t end = at + 1;
  bool escaped = false;
  while (end < pdf.size() && !pdf::is_white_space(pdf[end]) && !pdf::is_delimiter(pdf[end])) {
    escaped = escaped || pdf[end] == '#';
    if (++end - at > kLongestEscapedName) return std::nullopt;
  }
  if (!escaped || (end < pdf.size() && !ends_name(pdf[end]))) return std::nullopt;
  std::array<char, kLongestEscapedName> decoded{};
  std::size_t size = 0;
  for (std::size_t i = at + 1; i < end; ++size) {
    const int high = pdf[i] == '#' && i + 2 < end ? hex_value(pdf[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(pdf[i + 2]) : -1;
    if (low >= 0) {
      decoded[size] = static_cast<char>(high * 16 + low);
      i += 3;
    } else {
      decoded[size] = pdf[i];
      ++i;
    }
  }
  const std::string_view name(decoded.data(), size);
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    if (name == kRows[row].token.substr(1)) return EscapedName{row, end - at};
  }
  return std::nullopt;
}

bool starts(std::string_view pdf, std::size_t at, std::string_view text) {
  return pdf.compare(at, text.size(), text) == 0;
}

}  // namespace

std::optional<std::size_t> find_subslice(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || needle.size() > haystack.size()) return std::nullopt;
  std::size_t at = haystack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  std::size_t at = 0;
  while ((at = haystack.find(needle, at)) != std::string_view::npos) {
    ++count;
    at += needle.size();
  }
  return count;
}

// One forward pass over the names (every pattern starts with "/"). A replacement keeps the
// leading "/" and writes only letters, so it can neither make nor break a later row's match or
// any counted pattern: one pass gives what the table's row-by-row passes give.
base::Result<PdfScan> scan_pdf(std::string_view pdf) {
  if (pdf.size() < 8 || !pdf.starts_with("%PDF-")) {
    return base::Error::invalid("Érvénytelen PDF fájl: hiányzik a %PDF- fejléc.");
  }
  PdfScan scan;
  PdfSanitizeReport& report = scan.report;
  std::array<std::size_t, kRows.size()> counts{};
  std::size_t widgets = 0, appearances = 0;
  SignedBytes signed_bytes;
  const char* data = pdf.data();
  std::size_t at = 0;
  while (at < pdf.size()) {
    const void* slash = std::memchr(data + at, '/', pdf.size() - at);
    if (!slash) break;
    at = static_cast<std::size_t>(static_cast<const char*>(slash) - data);
    if (auto row = row_at(pdf, at)) {
      scan.hits.push_back({at, kRows[*row].replacement});
      ++counts[*row];
      at += kRows[*row].token.size();
      continue;
    }
    if (auto escaped = escaped_row_at(pdf, at)) {
      scan.hits.push_back({at, kEscapedReplacement.substr(0, escaped->length)});
      ++counts[escaped->row];
      at += escaped->length;
      continue;
    }
    if (starts(pdf, at, "/Subtype /Widget")) {
      ++widgets;
    } else if (starts(pdf, at, "/Subtype/Widget")) {
      ++widgets;
    } else if (starts(pdf, at, "/AP ") || starts(pdf, at, "/AP<<")) {
      ++appearances;
    } else if (starts(pdf, at, "/OCProperties")) {
      report.has_ocg_layers = true;
    } else if (starts(pdf, at, "/EmbeddedFiles")) {
      report.has_embedded_files = true;
    } else if (starts(pdf, at, "/ByteRange")) {
      auto range = read_byte_range(pdf, at);
      if (range && is_usable_byte_range(*range, pdf.size())) signed_bytes.add(*range);
    }
    ++at;
  }
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    if (counts[row] == 0) continue;
    report.stripped_tokens.push_back(fmt::format("{} ({}x)", kRows[row].label, counts[row]));
    set_flag(report, kRows[row].flag);
  }
  if (report.has_ocg_layers) {
    report.shadow_risks.push_back(
        "Optional Content Groups (/OCProperties) jelen vannak — rétegzett tartalom ellenőrzése "
        "ajánlott.");
  }
  if (report.has_embedded_files) {
    report.shadow_risks.push_back("Beágyazott melléklet (/EmbeddedFiles) észlelve.");
  }
  report.missing_ap_widgets = widgets > appearances ? widgets - appearances : 0;
  if (report.missing_ap_widgets > 0) {
    report.shadow_risks.push_back(fmt::format(
        "{} űrlapmezőnél hiányzik az explicit /AP megjelenési stream (WYSIWYS figyelmeztetés).",
        report.missing_ap_widgets));
  }
  std::size_t eof_markers = count_occurrences(pdf, "%%EOF");
  report.revision_count = eof_markers >= 2 ? eof_markers : 1;
  if (eof_markers >= 3) {
    report.shadow_risks.push_back(fmt::format(
        "Több inkrementális revízió észlelve ({}x %%EOF) — ellenőrizd az eredeti állapotot.",
        report.revision_count));
  }
  if (!signed_bytes.empty()) {
    std::erase_if(scan.hits, [&](const auto& hit) {
      const bool covered = signed_bytes.touches(hit.offset, hit.replacement.size());
      if (covered) scan.signed_hits.push_back(hit);
      return covered;
    });
  }
  report.is_clean = report.stripped_tokens.empty() && report.shadow_risks.empty();
  return scan;
}

std::string apply_neutralisations(std::string_view pdf, const PdfScan& scan,
                                  std::size_t spare_capacity) {
  std::string copy;
  copy.reserve(pdf.size() + spare_capacity);
  if (copy.capacity() >= kPrefaultFrom) {
    // One call maps every page of a large copy instead of one fault per page (a fault costs
    // several microseconds under virtualisation); an older kernel just refuses the advice.
    (void)base::sys::madvise(copy.data(), copy.capacity(), kPopulateWrite);
  }
  copy.append(pdf);
  for (const auto& [offset, replacement] : scan.hits) {
    copy.replace(offset, replacement.size(), replacement);
  }
  return copy;
}

base::Result<NeutralisedCopy> neutralised_copy(std::string_view pdf, const PdfScan& scan,
                                               std::size_t spare_capacity) {
  NeutralisedCopy copy{apply_neutralisations(pdf, scan, spare_capacity), 0};
  if (scan.signed_hits.empty()) return copy;
  copy.objects_updated = TRY(append_neutralising_update(copy.bytes, scan.signed_hits));
  return copy;
}

void note_signed_active_content(PdfSanitizeReport& report, std::size_t names,
                                std::size_t objects_updated) {
  if (names == 0) return;
  if (objects_updated > 0) {
    report.shadow_risks.push_back(fmt::format(
        "Aktív tartalom egy meglévő aláírás által lefedett bájtokban ({}x): az aláírt bájtok "
        "változatlanok, {} objektum semlegesített változata inkrementális frissítésbe került. / "
        "Active content inside bytes an existing signature covers ({}x): the signed bytes are "
        "unchanged; neutralised versions of {} objects went into an incremental update.",
        names, objects_updated, names, objects_updated));
  } else {
    report.shadow_risks.push_back(fmt::format(
        "Aktív tartalom egy meglévő aláírás által lefedett bájtokban ({}x), csak objektumok "
        "korábbi, már nem hatályos változataiban. / Active content inside bytes an existing "
        "signature covers ({}x), only in earlier versions of objects that are no longer in force.",
        names, names));
  }
  report.is_clean = false;
}

std::string rewritten_sha256(std::string_view pdf, const PdfScan& scan) {
  crypto::Sha256 hasher;
  std::size_t at = 0;
  for (const auto& [offset, replacement] : scan.hits) {
    hasher.update(pdf.substr(at, offset - at));
    hasher.update(replacement);
    at = offset + replacement.size();
  }
  hasher.update(pdf.substr(at));
  return crypto::to_hex(hasher.finalize());
}

base::Result<SanitizedPdf> inspect_and_sanitize_pdf(std::string_view pdf) {
  PdfScan scan = TRY(scan_pdf(pdf));
  SanitizedPdf out;
  out.report = std::move(scan.report);
  out.report.pre_sha256 = crypto::to_hex(crypto::sha256(pdf));
  NeutralisedCopy copy = TRY(neutralised_copy(pdf, scan));
  note_signed_active_content(out.report, scan.signed_hits.size(), copy.objects_updated);
  out.bytes = std::move(copy.bytes);
  out.report.post_sha256 = out.bytes.size() == pdf.size() && scan.hits.empty()
                               ? out.report.pre_sha256
                               : crypto::to_hex(crypto::sha256(out.bytes));
  return out;
}

}  // namespace varmello::sign
