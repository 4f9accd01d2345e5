#include "anonymise/document_text.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "anonymise/xlsx_tables.h"
#include "base/regular_file.h"
#include "base/text.h"

namespace varmello::anonymise {

namespace {

constexpr std::size_t kOfficeCap = 2'000'000;
constexpr std::size_t kPlainCap = 600'000;

// At most `cap` bytes from the start of the file: longer files are read in part, not refused.
// Only a regular file is read: a pipe put in the file's place since the scan would hold the run.
base::Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t cap) {
  auto bytes = base::read_regular_file_prefix(path, cap);
  if (!bytes && bytes.error().kind() != base::ErrorKind::invalid_input) {
    return base::Error::io(fmt::format("cannot open {}", base::path_to_text(path)));
  }
  return bytes;
}

std::string title_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && base::is_valid_utf8(name) ? name : "document";
}

std::size_t letters(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (u_isalpha(static_cast<UChar32>(base::next_code_point(text, at)))) ++count;
  }
  return count;
}

std::string trimmed_lines(std::string_view text) {
  std::string out;
  for (std::string_view line : base::split(text, '\n')) {
    const std::string_view kept = base::trim_white_space(line);
    if (kept.empty()) continue;
    if (!out.empty()) out += '\n';
    out += kept;
  }
  return out;
}

knowledge::ExtractedMarkdown office_result(const std::filesystem::path& path, std::string_view ext,
                                           const std::string& text) {
  const std::string title = title_of(path);
  std::string markdown =
      base::trim_white_space(text).empty()
          ? fmt::format("# {}\n\n_Üres vagy védett irodai fájl (.{})._", title, ext)
          : fmt::format("# {}\n\n{}", title, text);
  return {.markdown = std::move(markdown), .tags = {std::string(ext), "office_doc"}};
}

}  // namespace

std::string legacy_office_text(std::string_view bytes) {
  std::string out;
  const auto take = [&](std::string_view run) {
    if (run.size() < 8 || !base::is_valid_utf8(run)) return;
    const std::string_view kept = base::trim_white_space(run);
    if (kept.empty() || letters(kept) < 4) return;
    if (!out.empty()) out += '\n';
    out += kept;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool text = (byte >= 0x20 && byte <= 0x7E) || byte >= 0xC0;
    if (!text) {
      take(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < bytes.size()) take(bytes.substr(start));
  return out;
}

std::string rtf_text(std::string_view text) {
  const std::string decoded = base::lossy_utf8(text);
  std::string out;
  bool control = false;
  std::size_t at = 0;
  while (at < decoded.size()) {
    const std::size_t start = at;
    const char32_t c = base::next_code_point(decoded, at);
    if (c == U'\\') {
      control = true;
    } else if (c == U'{' || c == U'}') {
      control = false;
    } else if (c == U' ' || c == U'\n' || c == U'\r') {
      if (!control) out += static_cast<char>(c);
      control = false;
    } else if (c < 32 || (c >= 127 && c <= 159)) {
    } else if (!control) {
      out.append(decoded, start, at - start);
    }
  }
  return trimmed_lines(out);
}

base::Result<knowledge::ExtractedMarkdown> extract_document_markdown(
    const std::filesystem::path& path, std::string_view ext) {
  // A binary office file that cannot be opened reads as empty: its placeholder says the file
  // is empty or protected, as for one whose bytes hold no text.
  if (ext == "doc" || ext == "xls") {
    const std::string bytes = read_prefix(path, kOfficeCap).value_or(std::string());
    return office_result(path, ext, legacy_office_text(bytes));
  }
  if (ext == "rtf") {
    const std::string bytes = read_prefix(path, kOfficeCap).value_or(std::string());
    return office_result(path, ext, rtf_text(bytes));
  }
  if (ext == "eml" || ext == "ini") {
    const std::string bytes = TRY(read_prefix(path, kPlainCap));
    if (!base::is_valid_utf8(bytes)) {
      return base::Error::invalid("stream did not contain valid UTF-8");
    }
    return knowledge::ExtractedMarkdown{
        .markdown = fmt::format("# {}\n\n{}", title_of(path), bytes), .tags = {std::string(ext)}};
  }
  // The readers below open the file by its name and would wait on a pipe put in its place since
  // the scan: anything but a regular file is refused first.
  if (auto opened = base::open_regular_file(path);
      !opened && opened.error().kind() == base::ErrorKind::invalid_input) {
    return std::move(opened).error();
  }
  if (ext == "xlsx") {
    // The table reader keeps rows and columns; a workbook it cannot use goes to the knowledge
    // base's reader.
    if (auto tables = parse_xlsx_worksheets_markdown(path)) {
      return knowledge::ExtractedMarkdown{
          .markdown = fmt::format("# {}\n\n{}", title_of(path), *tables),
          .tags = {"xlsx", "spreadsheet"}};
    }
  }
  return knowledge::extract_file_to_markdown(path);
}

}  // namespace varmello::anonymise
