/*
 * Turns a workbook into Markdown by walking its zip archive twice with libarchive, which reads
 * members in stored order. The first walk gathers the worksheet names and the shared strings,
 * since a worksheet may be stored ahead of the strings its cells name; the second walk inflates
 * the chosen worksheets and builds their tables. One inflate budget runs through both walks, so
 * the strings and the tables draw on the same allowance. The XML is searched as text, by markers,
 * without building a document tree.
 */
#include "anonymise/xlsx_tables.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "base/text.h"

namespace varmello::anonymise {

namespace {

constexpr std::size_t kMemberCap = 2'500'000;
// The most one workbook may inflate in all (the shared strings and twelve full worksheets fit):
// members that expand a thousandfold, or one name given again and again, read no further.
constexpr std::size_t kInflateBudget = 36'000'000;
constexpr std::size_t kMaxSheets = 12;
constexpr std::size_t kMaxRows = 120;
constexpr std::size_t kMaxColumns = 20;
// The most cell text one worksheet's table holds: a shared string is read once but may be named
// by every cell, so without it a workbook of a few megabytes would spell out gigabytes.
constexpr std::size_t kTableTextCap = kMemberCap;
constexpr std::string_view kSharedStrings = "xl/sharedStrings.xml";

// unique_ptr does not call its deleter on a null pointer, so an empty ArchivePtr can stand for
// "could not open".
struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Gives an empty pointer when the file does not open; the half-made handle is then freed on
// return. Zip is the one format enabled, so another kind of archive is not accepted.
ArchivePtr open_zip(const std::filesystem::path& path) {
  ArchivePtr handle(archive_read_new());
  archive_read_support_format_zip(handle.get());
  if (archive_read_open_filename(handle.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) return {};
  return handle;
}

std::string entry_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname_utf8(entry);
  // The UTF-8 form is missing when the stored name cannot be converted; the name as stored then
  // serves, and a null there becomes the empty name, which matches no member sought here.
  if (!raw) raw = archive_entry_pathname(entry);
  return raw ? std::string(raw) : std::string();
}

// The member's first `kMemberCap` bytes as UTF-8, no more than `budget` (which shrinks by what
// is read); a read error or bytes that are not UTF-8 (also a character cut by the cap) give the
// empty text.
std::string read_member(archive* handle, std::size_t& budget) {
  std::string data;
  std::array<char, 64 * 1024> buffer{};
  // Because the cap never exceeds the budget, the subtractions below cannot wrap around: with
  // 1,000,000 bytes left, at most 1,000,000 are read.
  const std::size_t cap = std::min(kMemberCap, budget);
  while (data.size() < cap) {
    const la_ssize_t got =
        archive_read_data(handle, buffer.data(), std::min(buffer.size(), cap - data.size()));
    if (got <= 0) {
      if (got == 0) break;
      // What was inflated before the error still counts, so damaged members use up the budget too.
      budget -= data.size();
      return {};
    }
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
  budget -= data.size();
  return base::is_valid_utf8(data) ? data : std::string();
}

// Both ends are checked: "xl/worksheets/sheet1.xml" passes, "xl/worksheets/_rels/sheet1.xml.rels"
// does not.
bool is_worksheet(std::string_view name) {
  return name.starts_with("xl/worksheets/sheet") && name.ends_with(".xml");
}

// One pass from left to right; text that was put in is not searched again, so replacing "|" by
// "\|" ends. `from` must not be empty, or the search would find the same place forever.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, at)) {
    out.append(text, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// The pieces after each `marker` (the text before the first one is left out).
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view marker) {
  // The pieces are views into `text`, which must outlive them. A piece runs up to the next marker,
  // closing tags included, so callers cut it with before().
  std::vector<std::string_view> pieces;
  std::size_t found = text.find(marker);
  while (found != std::string_view::npos) {
    const std::size_t start = found + marker.size();
    const std::size_t next = text.find(marker, start);
    pieces.push_back(
        text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    found = next;
  }
  return pieces;
}

std::string_view before(std::string_view text, std::string_view end) {
  // Without `end` in the text, find gives npos and the whole text is kept, so an element cut off
  // by the member cap still yields what is there.
  return text.substr(0, text.find(end));
}

std::vector<std::string> shared_strings(std::string_view xml) {
  std::vector<std::string> entries;
  for (std::string_view piece : pieces_after(xml, "<si>")) {
    std::string joined;
    const std::string text = strip_xml_simple(before(piece, "</si>"));
    for (std::string_view line : base::split(text, '\n')) {
      const std::string_view kept = base::trim_white_space(line);
      if (kept.empty()) continue;
      if (!joined.empty()) joined += ' ';
      joined += kept;
    }
    // An empty string is kept as an entry as well: cells name strings by position, and leaving one
    // out would shift those after it.
    entries.push_back(std::move(joined));
  }
  return entries;
}

std::string cell_value(std::string_view piece, const std::vector<std::string>& shared) {
  // Type marks are looked for in the start tag alone, so cell text that happens to contain t="s"
  // does not change the cell's kind.
  const std::size_t tag_end = std::min(piece.find('>'), piece.size());
  const std::string_view start_tag = piece.substr(0, tag_end);
  const std::string_view content = before(piece, "</c>");
  if (start_tag.find("t=\"inlineStr\"") != std::string_view::npos) {
    // The start is clamped because substr throws when it lies past the end, as it would for a
    // start tag without its ">".
    const std::string_view inner = content.substr(std::min(tag_end + 1, content.size()));
    const std::string text = strip_xml_simple(inner);
    return std::string(base::trim_white_space(text));
  }
  const std::size_t value_at = content.find("<v>");
  if (value_at == std::string_view::npos) return {};
  const std::string_view raw = base::trim_white_space(before(content.substr(value_at + 3), "</v>"));
  if (start_tag.find("t=\"s\"") == std::string_view::npos) return std::string(raw);
  std::string_view digits = raw;
  // from_chars accepts no leading plus, so it is removed first and "+3" names entry 3.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The index must take up the whole text. Otherwise, as for "abc", "3x", "-1" or a number too
  // large for the type, the raw text is shown.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::string(raw);
  }
  // An index past the list gives the empty text, which sheet_table leaves out.
  return index < shared.size() ? shared[index] : std::string();
}

std::string sheet_table(std::string_view xml, const std::vector<std::string>& shared) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string_view> row_pieces = pieces_after(xml, "<row");
  // The cap counts rows as they stand in the XML, empty ones included, and is applied before a
  // cell is read.
  if (row_pieces.size() > kMaxRows) row_pieces.resize(kMaxRows);
  std::size_t text_left = kTableTextCap;
  for (std::string_view piece : row_pieces) {
    std::vector<std::string> cells;
    for (std::string_view cell : pieces_after(before(piece, "</row>"), "<c ")) {
      // Cells past the last column are cut from the table anyway.
      if (cells.size() == kMaxColumns) break;
      std::string value = cell_value(cell, shared);
      // Empty cells take no place, so later values move left: a row holding nothing, then "abc",
      // puts "abc" in the first column.
      if (value.empty()) continue;
      // A value that no longer fits the table's text is left out like an empty one.
      if (value.size() > text_left) continue;
      text_left -= value.size();
      // A bare pipe would start a new column and a line feed would end the table row. The budget
      // above counts the value before this escaping.
      cells.push_back(replace_all(replace_all(value, "|", "\\|"), "\n", " "));
    }
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  if (rows.empty()) return {};
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  columns = std::min(columns, kMaxColumns);
  // Takes its cells by value so that it can pad a short row with empty cells up to the widest
  // row's width.
  const auto line = [&](std::vector<std::string> cells) {
    cells.resize(columns);
    std::string out = "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i != 0) out += " | ";
      out += cells[i];
    }
    return out + " |";
  };
  // The first row that has a value serves as the header, which a Markdown table needs above its
  // separator.
  std::string table = line(rows[0]);
  table += '\n' + line(std::vector<std::string>(columns, "---"));
  for (std::size_t i = 1; i < rows.size(); ++i) table += '\n' + line(rows[i]);
  return table;
}

}  // namespace

std::string strip_xml_simple(std::string_view text) {
  // The order of steps matters: end tags become breaks while they are still there, then tags are
  // dropped, and references are decoded last, so that "&lt;b&gt;" survives as the text "<b>".
  std::string s(text);
  for (std::string_view end : {"</w:p>", "</w:tr>", "</p>", "<br/>", "<br>"}) {
    s = replace_all(s, end, "\n");
  }
  s = replace_all(s, "</t>", " ");
  for (std::string_view end : {"</text:p>", "</a:p>", "</si>"}) s = replace_all(s, end, "\n");
  std::string bare;
  // A ">" outside a tag is dropped as well, and a "<" that is not closed swallows the rest of the
  // text.
  bool in_tag = false;
  for (char c : s) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      bare += c;
    }
  }
  static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
      {"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
      {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
  std::string out;
  out.reserve(bare.size());
  // Decoded characters go straight to `out` and are not looked at again, so "&amp;lt;" becomes
  // "&lt;" and not "<". A reference outside the table is copied as it stands.
  for (std::size_t at = 0; at < bare.size();) {
    bool replaced = false;
    if (bare[at] == '&') {
      for (const auto& [reference, character] : kReferences) {
        if (std::string_view(bare).substr(at).starts_with(reference)) {
          out += character;
          at += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += bare[at++];
  }
  return out;
}

std::optional<std::string> parse_xlsx_worksheets_markdown(const std::filesystem::path& path) {
  // First pass: the member names (to pick the worksheets in name order) and the shared strings.
  ArchivePtr listing = open_zip(path);
  if (!listing) return std::nullopt;
  std::vector<std::string> sheets;
  std::vector<std::string> shared;
  std::size_t budget = kInflateBudget;
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(listing.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = entry_name(entry);
    if (name == kSharedStrings && budget > 0) {
      shared = shared_strings(read_member(listing.get(), budget));
    }
    if (is_worksheet(name)) sheets.push_back(name);
  }
  // An archive that breaks off after something was found is still used with what was listed up to
  // there.
  if (status != ARCHIVE_EOF && sheets.empty() && shared.empty()) return std::nullopt;
  // Sorting comes before the cut, so the choice does not depend on the archive's order. The order
  // is by bytes: "sheet10.xml" comes before "sheet2.xml".
  std::sort(sheets.begin(), sheets.end());
  if (sheets.size() > kMaxSheets) sheets.resize(kMaxSheets);

  // Second pass: the chosen worksheets, numbered by their place in that order.
  std::vector<std::string> tables(sheets.size());
  if (!sheets.empty()) {
    // The first handle has already moved past the members' data, so a new one starts from the
    // beginning.
    ArchivePtr reading = open_zip(path);
    while (reading && budget > 0 && archive_read_next_header(reading.get(), &entry) == ARCHIVE_OK) {
      const auto found = std::find(sheets.begin(), sheets.end(), entry_name(entry));
      if (found == sheets.end()) continue;
      tables[static_cast<std::size_t>(found - sheets.begin())] =
          sheet_table(read_member(reading.get(), budget), shared);
    }
  }
  std::string blocks;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // A worksheet without a table is left out but keeps its number: if the second of three is
    // empty, the headings are Sheet 1 and Sheet 3.
    if (tables[i].empty()) continue;
    if (!blocks.empty()) blocks += "\n\n";
    blocks += "## Sheet " + std::to_string(i + 1) + "\n" + tables[i];
  }
  if (!blocks.empty()) return blocks;
  if (shared.empty()) return std::nullopt;
  std::string lines;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (i != 0) lines += '\n';
    lines += shared[i];
  }
  return lines;
}

}  // namespace varmello::anonymise
