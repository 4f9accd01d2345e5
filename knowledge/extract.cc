/*
 * Turns one file into Markdown text with tags, picking the reader by the lowercased extension.
 * Both entry points wrap the path, and a descriptor if there is one, in a Source and hand it to
 * extract, which describes an image from its size and path, reads text as a bounded prefix, office
 * documents through libarchive's zip reader and PDFs through poppler with a literal scan behind
 * it. Raw XML and HTML pass through the same tag stripper before the file name is put on top as a
 * heading. No state is kept between calls, so the readers that need a file twice start again from
 * its beginning.
 */
#include "knowledge/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "base/syscall.h"
#include "base/text.h"
#include "knowledge/pdf_text_internal.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// These limits count bytes, not characters, and input past them is left out without an error.
constexpr std::size_t kTextLimit = 600'000;
constexpr std::size_t kPdfLimit = 3'000'000;
constexpr std::size_t kOfficeMemberLimit = 2'500'000;
constexpr std::size_t kSlideLimit = 512'000;
// The most one office document may inflate in all, whatever its members claim: a member that
// expands a thousandfold, or one name given a thousand times, reads no further.
constexpr std::size_t kOfficeInflateBudget = 32'000'000;
// With kSlideLimit this stays inside the inflate budget: 60 slides of 512,000 bytes make
// 30,720,000, below 32,000,000.
constexpr std::size_t kMaxSlides = 60;
constexpr std::size_t kLiteralBuffer = 4096;
constexpr std::size_t kScanStop = 180'000;
// Bytes of trimmed text below which a PDF reading counts as having found nothing; an accented
// letter takes two of them in UTF-8.
constexpr std::size_t kPdfTextThreshold = 80;
// The header line counts as one of these rows, the rule under it does not. The truncation note in
// format_csv_markdown spells the number out, so the two must change together.
constexpr std::size_t kTableRows = 120;

// Entries in these lists are lowercase and without the dot, the form extension_of returns; an
// entry written otherwise would not match.
constexpr std::array<std::string_view, 8> kImages = {"png", "jpg",  "jpeg", "gif",
                                                     "bmp", "webp", "heic", "tiff"};
constexpr std::array<std::string_view, 8> kPlain = {"md",  "sh",  "txt", "log",
                                                    "xml", "jsx", "env", "conf"};
// The extension also becomes the language word of the Markdown code fence.
constexpr std::array<std::string_view, 10> kCode = {"rs",   "ts",   "js",  "py",  "json",
                                                    "yaml", "toml", "yml", "tsx", "sql"};
constexpr std::array<std::string_view, 6> kOffice = {"docx", "xlsx", "pptx", "odt", "ods", "odp"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// One pass from left to right: text put in is not searched again, so a replacement may contain
// `from`. `from` must not be empty, since the search would then find it at the same place without
// advancing.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    out.append(to);
    at = found + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Lines split at "\n" with a "\r" before it dropped; a final line feed starts no line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b":
  // empty lines are kept.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// "Notes.TXT" gives "txt". No extension, a lone final dot and an extension that is not UTF-8 give
// an empty string, which matches no list and ends as an unsupported file. A leading dot starts no
// extension, so ".bashrc" has none.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() <= 1) return std::string();
  const std::string bare = ext.substr(1);
  if (!base::is_valid_utf8(bare)) return std::string();
  return base::ascii_lowercase(bare);
}

// The name goes into the Markdown, so one that is not valid UTF-8 is replaced by the fallback
// instead of being copied there.
std::string file_name_of(const fs::path& path, std::string_view fallback) {
  const std::string name = path.filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) return std::string(fallback);
  return name;
}

// The file being extracted: its name, and the descriptor a caller opened and judged it through
// (then nothing is opened by the name), or -1 to open it by the name.
struct Source {
  // A reference, so a Source must not outlive the path it was made from.
  const fs::path& path;
  int fd = -1;
};

// A failed stat gives 0 instead of an error; this is why describing an image succeeds even when
// the file is missing.
std::uint64_t file_size_of(const Source& source) {
  auto info = source.fd >= 0 ? base::sys::fstat(source.fd) : base::sys::stat(source.path);
  return info ? static_cast<std::uint64_t>(info->st_size) : 0;
}

// Up to `limit` bytes from the file's start.
base::Result<std::string> read_prefix(const Source& source, std::size_t limit) {
  if (source.fd < 0) {
    base::UniqueFd fd = TRY(base::sys::open(source.path, O_RDONLY | O_CLOEXEC));
    return base::sys::read_to_end(fd.get(), limit);
  }
  // pread takes its offset from the bytes gathered so far, so reading starts at the file's
  // beginning wherever the descriptor stands, and leaves that position alone. A short read just
  // leads to another round; zero bytes mean the end of the file.
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  while (bytes.size() < limit) {
    const std::size_t wanted = std::min(buffer.size(), limit - bytes.size());
    const std::size_t got =
        TRY(base::sys::pread(source.fd, std::span<char>(buffer.data(), wanted), bytes.size()));
    if (got == 0) break;
    bytes.append(buffer.data(), got);
  }
  return bytes;
}

std::string frame(std::string_view name, std::string_view body) {
  return "# " + std::string(name) + "\n\n" + std::string(body);
}

// --- Office archives ---

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The zip reader over the file, from its start (an open descriptor is read from where it stands,
// so it is set back first; the reader leaves it open).
ArchivePtr open_zip(const Source& source) {
  ArchivePtr handle(archive_read_new());
  // Zip is the one format enabled, so a file of another kind yields no members and its caller sees
  // an empty document.
  archive_read_support_format_zip(handle.get());
  if (source.fd >= 0) {
    // An empty pointer tells the caller that nothing could be opened; the handle made above is
    // freed on the way out.
    if (!base::sys::check_system_call("lseek", ::lseek(source.fd, 0, SEEK_SET))) return {};
    if (archive_read_open_fd(handle.get(), source.fd, 64 * 1024) != ARCHIVE_OK) return {};
    return handle;
  }
  if (archive_read_open_filename(handle.get(), source.path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return {};
  }
  return handle;
}

// The member's data up to `limit` bytes; bytes that are not UTF-8 give nothing; a read error
// keeps what was read before it. `inflated` is set to the bytes read.
std::string read_member_text(archive* handle, std::size_t limit, std::size_t& inflated) {
  std::string data;
  std::array<char, 64 * 1024> buffer{};
  while (data.size() < limit) {
    const la_ssize_t got =
        archive_read_data(handle, buffer.data(), std::min(buffer.size(), limit - data.size()));
    // Zero is the end of the member, a negative value a read error; both stop here with the data
    // gathered so far.
    if (got <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // Set before the UTF-8 check, so a member whose text is thrown away still counts against the
  // caller's budget.
  inflated = data.size();
  if (!base::is_valid_utf8(data)) return "";
  return data;
}

// The text of each wanted member, by name, in one pass over the archive: the first member of
// each name, each up to `limit` bytes and all of them within kOfficeInflateBudget.
std::vector<std::pair<std::string, std::string>> read_members(
    const Source& source, const std::vector<std::string>& wanted, std::size_t limit) {
  std::vector<std::pair<std::string, std::string>> found;
  ArchivePtr handle = open_zip(source);
  if (!handle) return found;
  std::size_t budget = kOfficeInflateBudget;
  archive_entry* entry = nullptr;
  while (budget > 0 && archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
    const char* raw = archive_entry_pathname_utf8(entry);
    // The name as stored serves when libarchive cannot give it in UTF-8; an entry with neither is
    // passed over.
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw) continue;
    const std::string name(raw);
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const auto& member) { return member.first == name; });
    if (seen) continue;
    std::size_t inflated = 0;
    // Reading no more than the remaining budget also keeps the unsigned subtraction below from
    // wrapping.
    std::string text = read_member_text(handle.get(), std::min(limit, budget), inflated);
    budget -= inflated;
    // Stored even when the text is empty, so that a later member of the same name is still
    // skipped. The results stand in archive order, not in the order of `wanted`.
    found.emplace_back(name, std::move(text));
  }
  return found;
}

// The slide members' names, sorted as text: slide10.xml comes before slide2.xml. The cut to
// kMaxSlides follows the sort, so it does not depend on the order inside the archive. The prefix
// keeps out the relationship files under ppt/slides/_rels/.
std::vector<std::string> slide_names(const Source& source) {
  std::vector<std::string> names;
  ArchivePtr handle = open_zip(source);
  if (!handle) return names;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw) continue;
    std::string_view name(raw);
    if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxSlides) names.resize(kMaxSlides);
  return names;
}

// The document's text with its tags stripped, or an empty string when the archive does not open,
// the member is absent or no text is left; the caller treats these cases alike.
std::string extract_ooxml_text(const Source& source, std::string_view ext) {
  std::vector<std::string> parts;
  if (ext == "pptx") {
    // The slides take two passes over the archive, one for the names and one for the contents. The
    // loop below then goes by the sorted names, because read_members returns archive order. A
    // slide without text gets no heading.
    const std::vector<std::string> names = slide_names(source);
    auto members = read_members(source, names, kSlideLimit);
    for (const std::string& name : names) {
      for (const auto& [member, text] : members) {
        if (member != name) continue;
        const std::string stripped = strip_xml_to_lines(text);
        if (!stripped.empty()) parts.push_back("## " + name + "\n" + stripped);
        break;
      }
    }
  } else {
    // One member holds the text of the other kinds. For xlsx that is the shared string table, so
    // numbers and cell positions do not show up; the OpenDocument kinds share content.xml.
    const std::string member = ext == "docx"   ? "word/document.xml"
                               : ext == "xlsx" ? "xl/sharedStrings.xml"
                                               : "content.xml";
    for (const auto& [name, text] : read_members(source, {member}, kOfficeMemberLimit)) {
      const std::string stripped = strip_xml_to_lines(text);
      if (!stripped.empty()) parts.push_back(stripped);
      break;
    }
  }
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += "\n\n";
    joined += part;
  }
  return joined;
}

base::Result<ExtractedMarkdown> extract_pdf(const Source& source, std::string_view name) {
  const fs::path& path = source.path;
  std::string bytes = TRY(read_prefix(source, kPdfLimit));
  std::string text = pdf_text_through_poppler(bytes);
  // The scan's result replaces poppler's text instead of being added to it, and has to reach the
  // same threshold. If it falls short, the document is reported as scanned, with a note in place
  // of its text.
  if (base::trim_white_space(text).size() < kPdfTextThreshold) text = extract_pdf_text_lossy(bytes);
  if (base::trim_white_space(text).size() >= kPdfTextThreshold) {
    return ExtractedMarkdown{frame(name, text), {"pdf"}};
  }
  const std::string pdf_name = file_name_of(path, "document.pdf");
  const std::string note =
      "# " + pdf_name +
      "\n\n_Beolvasott / képalapú PDF dokumentum (`ocr_candidate`). Használható a helyi LLM / OCR "
      "feldolgozásához._";
  return ExtractedMarkdown{frame(name, note), {"pdf", "ocr_candidate"}};
}

// Tells words from bare numbers and punctuation in any script. next_code_point moves `at` forward,
// which is what ends the loop.
bool has_alphabetic(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (u_isUAlphabetic(static_cast<UChar32>(base::next_code_point(text, at)))) return true;
  }
  return false;
}

std::string without_controls(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = base::next_code_point(text, at);
    // Tabs and line feeds are among the dropped characters, so a literal that spans lines comes
    // out as one line: "ab\ncd" becomes "abcd".
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(text.substr(start, at - start));
  }
  return out;
}

}  // namespace

std::string strip_xml_to_lines(std::string_view input) {
  std::string text(input);
  // Closing tags become line breaks before the tags are removed, since nothing would mark the
  // paragraphs afterwards. Matching is exact, case included. "</t>" gives a space, which keeps the
  // runs of a shared string apart: "<si><t>x</t><t>y</t></si>" reads "x y". "</w:t>" is not
  // listed, so the runs of a Word paragraph join without a gap.
  for (auto [from, to] : std::array<std::pair<std::string_view, std::string_view>, 9>{{
           {"</w:p>", "\n"},
           {"</w:tr>", "\n"},
           {"</p>", "\n"},
           {"<br/>", "\n"},
           {"<br>", "\n"},
           {"</t>", " "},
           {"</text:p>", "\n"},
           {"</a:p>", "\n"},
           {"</si>", "\n"},
       }}) {
    text = replace_all(std::move(text), from, to);
  }
  std::string plain;
  plain.reserve(text.size());
  // Only the tags go, so the content of a script element stays in the text. A '<' with no '>'
  // after it drops everything to the end.
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      plain.push_back(c);
    }
  }
  // Entities are decoded after the tags are gone; earlier, the "<b>" made from "&lt;b&gt;" would
  // be removed as a tag.
  for (auto [from, to] : std::array<std::pair<std::string_view, std::string_view>, 6>{{
           {"&amp;", "&"},
           {"&lt;", "<"},
           {"&gt;", ">"},
           {"&quot;", "\""},
           {"&apos;", "'"},
           {"&#39;", "'"},
       }}) {
    plain = replace_all(std::move(plain), from, to);
  }
  std::string out;
  for (std::string_view line : text_lines(plain)) {
    line = base::trim_white_space(line);
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return out;
}

std::string format_csv_markdown(std::string_view text, char separator) {
  const std::vector<std::string_view> lines = text_lines(text);
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < lines.size() && i < kTableRows; ++i) {
    std::vector<std::string> cells;
    for (std::string_view cell : base::split(lines[i], separator)) {
      // Quotes are trimmed from the ends after the split and do not protect a separator: the line
      // "a,b" in quotes still gives two cells, a and b.
      cell = base::trim_white_space(cell);
      while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
      while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
      // A bare "|" would start another cell in Markdown; "x|y" is written as "x\|y".
      cells.push_back(replace_all(std::string(cell), "|", "\\|"));
    }
    std::string row = "| ";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) row += " | ";
      row += cells[c];
    }
    rows.push_back(row + " |");
    // Markdown needs a rule under the header row; it gets as many columns as the first line has
    // cells.
    if (i == 0) {
      std::string rule = "| ";
      for (std::size_t c = 0; c < cells.size(); ++c) rule += c > 0 ? " | ---" : "---";
      rows.push_back(rule + " |");
    }
  }
  if (lines.size() > kTableRows) {
    // The leading line feed leaves a blank line before the note, which would otherwise be taken
    // for another table row.
    rows.emplace_back("\n_... (csonkolva 120 sor után / truncated after 120 rows)_");
  }
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += '\n';
    out += rows[i];
  }
  return out;
}

// Walks the bytes with two flags, inside a literal and after a backslash. The first unescaped ')'
// closes a literal, and an inner '(' is kept as a plain character. The byte after a backslash is
// taken as it stands, so "\)" gives ")" and "\101" gives "101". A literal still open at the end of
// the bytes is not collected.
std::string extract_pdf_text_lossy(std::string_view bytes) {
  std::string collected;
  std::string buffer;
  bool inside = false;
  bool escaped = false;
  for (char c : bytes) {
    if (!inside) {
      if (c == '(') {
        buffer.clear();
        inside = true;
      }
    } else if (escaped) {
      buffer.push_back(c);
      escaped = false;
    } else if (c == ')') {
      inside = false;
      if (base::is_valid_utf8(buffer)) {
        const std::string clean = without_controls(buffer);
        const std::string_view trimmed = base::trim_white_space(clean);
        // Drops fragments that are unlikely to be words: "(12)" has no letter and "( ab )" is two
        // bytes once trimmed.
        if (trimmed.size() >= 3 && has_alphabetic(trimmed)) {
          collected.append(trimmed);
          collected.push_back('\n');
        }
      }
    } else if (c == '\\') {
      escaped = true;
    } else if (buffer.size() < kLiteralBuffer) {
      buffer.push_back(c);
    }
    // Checked after a literal has been added whole, so the result can run somewhat past kScanStop.
    if (collected.size() > kScanStop) break;
  }
  return collected;
}

namespace {

base::Result<ExtractedMarkdown> extract(const Source& source) {
  const fs::path& path = source.path;
  const std::string ext = extension_of(path).value_or("");
  const std::string name = file_name_of(path, "file");
  // Handled before any reading: the content of an image is not opened, only its size is asked for.
  if (one_of(kImages, ext)) {
    const std::string note = "# " + name + "\n\n- **Típus:** Képfájl (." + ext +
                             ")\n- **Méret:** " + std::to_string(file_size_of(source)) +
                             " bájt\n- **Útvonal:** `" + base::path_to_text(path) +
                             "`\n\n_Képalapú vállalati dokumentum (`image_asset`, "
                             "`ocr_candidate`)._";
    return ExtractedMarkdown{note, {"image_asset", "ocr_candidate"}};
  }
  const bool plain = one_of(kPlain, ext);
  const bool code = one_of(kCode, ext);
  const bool table = ext == "csv" || ext == "tsv";
  const bool web = ext == "htm" || ext == "html";
  if (plain || code || table || web) {
    std::string text = TRY(read_prefix(source, kTextLimit));
    if (!base::is_valid_utf8(text)) {
      return base::Error::invalid("stream did not contain valid UTF-8: " +
                                  base::path_to_text(path));
    }
    std::string body;
    if (code) {
      body = "```" + ext + "\n" + std::string(base::trim_white_space(text)) + "\n```";
    } else if (table) {
      body = format_csv_markdown(text, ext == "csv" ? ',' : '\t');
    } else if (web) {
      body = strip_xml_to_lines(text);
    } else {
      body = std::move(text);
    }
    return ExtractedMarkdown{frame(name, body), {ext}};
  }
  if (one_of(kOffice, ext)) {
    const std::string joined = extract_ooxml_text(source, ext);
    // An archive that cannot be read ends here too, as a note with the usual tags instead of an
    // error.
    if (base::trim_white_space(joined).empty()) {
      return ExtractedMarkdown{
          "# " + name + "\n\n_Üres vagy védett irodai dokumentum (" + ext + ")._",
          {ext, "office_doc"}};
    }
    return ExtractedMarkdown{frame(name, joined), {ext, "office_doc"}};
  }
  if (ext == "pdf") return extract_pdf(source, name);
  return base::Error::invalid("Nem támogatott fájlkiterjesztés (." + ext + ")");
}

}  // namespace

base::Result<ExtractedMarkdown> extract_file_to_markdown(const fs::path& path) {
  return extract(Source{path});
}

base::Result<ExtractedMarkdown> extract_open_file_to_markdown(const fs::path& path, int fd) {
  // The descriptor stays open and remains the caller's. Its position moves for office documents,
  // which are read from a rewound descriptor, but not for text and PDF files, which go through
  // pread.
  return extract(Source{path, fd});
}

}  // namespace varmello::knowledge
