#include "sign/sanitize.h"

#include <array>
#include <fmt/format.h>

#include "crypto/bytes.h"
#include "crypto/sha256.h"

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

bool ends_name(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '(': case '/': case '<': case '>': case '[':
      return true;
    default:
      return false;
  }
}

void set_flag(PdfSanitizeReport& report, Flag flag) {
  switch (flag) {
    case Flag::javascript: report.has_javascript = true; break;
    case Flag::open_action: report.has_open_action = true; break;
    case Flag::launch: report.has_launch = true; break;
    case Flag::rich_media: report.has_rich_media = true; break;
    case Flag::xfa: report.has_xfa = true; break;
    case Flag::aa: report.has_aa = true; break;
    case Flag::none: break;
  }
}

std::size_t neutralise(std::string& copy, const Neutralisation& row) {
  std::size_t count = 0;
  const std::size_t n = row.token.size();
  if (n > copy.size()) return 0;
  std::size_t at = 0;
  while (at + n <= copy.size()) {
    std::size_t hit = copy.find(row.token, at);
    if (hit == std::string::npos) break;
    std::size_t after = hit + n;
    if (after == copy.size() || ends_name(copy[after])) {
      copy.replace(hit, n, row.replacement);
      ++count;
      at = after;
    } else {
      at = hit + 1;
    }
  }
  return count;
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

base::Result<SanitizedPdf> inspect_and_sanitize_pdf(std::string_view pdf) {
  if (pdf.size() < 8 || !pdf.starts_with("%PDF-")) {
    return base::Error::invalid("Érvénytelen PDF fájl: hiányzik a %PDF- fejléc.");
  }
  SanitizedPdf out;
  PdfSanitizeReport& report = out.report;
  report.pre_sha256 = crypto::to_hex(crypto::sha256(pdf));
  out.bytes.assign(pdf);
  for (const auto& row : kRows) {
    std::size_t count = neutralise(out.bytes, row);
    if (count > 0) {
      report.stripped_tokens.push_back(fmt::format("{} ({}x)", row.label, count));
      set_flag(report, row.flag);
    }
  }
  if (pdf.find("/OCProperties") != std::string_view::npos) {
    report.has_ocg_layers = true;
    report.shadow_risks.push_back(
        "Optional Content Groups (/OCProperties) jelen vannak — rétegzett tartalom ellenőrzése "
        "ajánlott.");
  }
  if (pdf.find("/EmbeddedFiles") != std::string_view::npos) {
    report.has_embedded_files = true;
    report.shadow_risks.push_back("Beágyazott melléklet (/EmbeddedFiles) észlelve.");
  }
  std::size_t widgets =
      count_occurrences(pdf, "/Subtype /Widget") + count_occurrences(pdf, "/Subtype/Widget");
  std::size_t appearances = count_occurrences(pdf, "/AP ") + count_occurrences(pdf, "/AP<<");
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
  report.post_sha256 = crypto::to_hex(crypto::sha256(out.bytes));
  report.is_clean = report.stripped_tokens.empty() && report.shadow_risks.empty();
  return out;
}

}  // namespace varmello::sign
