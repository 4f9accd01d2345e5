/*
 * Builds a short summary of a knowledge document by fixed rules alone and handles its place in the
 * document's Markdown. The summary is computed from the text above any earlier summary heading, so
 * a repeated run does not feed on its own output. The other functions append a summary behind a
 * marker, cut the text at that marker again, and turn a document with new Markdown into a store
 * request.
 */
#include "knowledge/summary.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace varmello::knowledge {
namespace {

constexpr std::size_t kHeadings = 5;
constexpr std::size_t kKeyLines = 4;
// Counted in code points, not bytes, so accented text is not cut shorter than plain text.
constexpr std::size_t kKeyLineCharacters = 160;

// The views point into `body`, which must outlive them. Empty lines inside the text are kept, but
// a final line break adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Counts each step from white space into a word, so runs of spaces do not matter: "a  b" gives 2.
// White space is meant in the Unicode sense, no-break spaces included.
std::size_t word_count(std::string_view body) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t at = 0;
  while (at < body.size()) {
    const bool space = u_isUWhiteSpace(static_cast<UChar32>(base::next_code_point(body, at)));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Moves on by whole code points, so the cut never splits a UTF-8 sequence; a shorter text comes
// back whole.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) base::next_code_point(text, at);
  return std::string(text.substr(0, at));
}

}  // namespace

std::string build_deterministic_offline_summary(const vault::BrainDocDto& doc) {
  std::string_view body = doc.markdown_anonymized;
  if (const std::size_t cut = body.find(kSummaryHeading); cut != std::string_view::npos) {
    body = body.substr(0, cut);
  }
  const std::vector<std::string_view> lines = body_lines(body);
  std::vector<std::string> headings;
  for (std::string_view line : lines) {
    if (headings.size() >= kHeadings) break;
    line = base::trim_white_space(line);
    // No space is needed after the signs, so "#tag" counts as a heading just like "## Plan", which
    // is listed as "Plan".
    if (!line.starts_with('#')) continue;
    while (line.starts_with('#')) line.remove_prefix(1);
    headings.emplace_back(base::trim_white_space(line));
  }
  std::vector<std::string> key_lines;
  for (std::string_view line : lines) {
    if (key_lines.size() >= kKeyLines) break;
    line = base::trim_white_space(line);
    // The last test drops separator rows of tables, such as "|---|---|", which say nothing as key
    // lines.
    if (line.empty() || line.starts_with('#') || line.starts_with("|-")) continue;
    key_lines.push_back("- " + first_characters(line, kKeyLineCharacters));
  }
  // Lines and words are counted in the shortened body, while the PII number is the one stored with
  // the document.
  std::string text = "- **Forrás:** `" + doc.source_kind + "` (" + doc.mime_or_ext +
                     ") · **Titkosság:** `" + doc.sensitivity + "` · **Terjedelem:** " +
                     std::to_string(lines.size()) + " sor / " + std::to_string(word_count(body)) +
                     " szó · **Védett PII kulcspár:** " + std::to_string(doc.pii_tokens_count) +
                     " db";
  if (!headings.empty()) {
    text += "\n- **Fő fejezetek:** ";
    for (std::size_t i = 0; i < headings.size(); ++i) {
      if (i > 0) text += " · ";
      text += headings[i];
    }
  }
  for (const std::string& line : key_lines) text += "\n" + line;
  return text;
}

std::string with_summary_section(std::string_view base, std::string_view engine,
                                 std::string_view summary) {
  return std::string(base) + std::string(kSummaryMarker) + "\n_Motor: " + std::string(engine) +
         "_\n\n" + std::string(summary);
}

// Undoes with_summary_section as long as the base text does not hold the marker itself, since the
// first marker found decides.
std::string_view text_before_summary(std::string_view markdown) {
  const std::size_t cut = markdown.find(kSummaryMarker);
  return cut == std::string_view::npos ? markdown : markdown.substr(0, cut);
}

// Keeps the source URI and the allowed roles and agents, so storing the summary does not change
// who may read the document. The tag is added only when absent, so repeated runs do not pile it
// up.
vault::IngestBrainDocReq summarised_document(const vault::BrainDocDto& doc, std::string markdown) {
  std::vector<std::string> tags = doc.tags;
  if (std::find(tags.begin(), tags.end(), kSummaryTag) == tags.end()) {
    tags.emplace_back(kSummaryTag);
  }
  return vault::IngestBrainDocReq{
      .source_kind = doc.source_kind,
      .source_uri = doc.source_uri,
      .source_machine = doc.source_machine,
      .title = doc.title,
      .mime_or_ext = doc.mime_or_ext,
      .markdown = std::move(markdown),
      .sensitivity = doc.sensitivity,
      .allowed_role_ids = doc.allowed_role_ids,
      .allowed_agent_ids = doc.allowed_agent_ids,
      .tags = std::move(tags),
      .byte_size = doc.byte_size,
      .force_reindex = true,
  };
}

}  // namespace varmello::knowledge
