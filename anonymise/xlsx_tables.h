#pragma once
// XLSX workbooks as Markdown tables: the first 12 worksheets (by member name), 120 rows and 20
// columns each, shared and inline strings resolved. Plain substring searches over the members'
// XML, read with libarchive under a 2.5 MB cap per member; synchronous file work.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::anonymise {

// The text of an XML fragment: paragraph, row and break ends become line feeds, "</t>" a
// space, tags are dropped and the five XML entities (and "&#39;") decoded once, left to right.
std::string strip_xml_simple(std::string_view text);

// "## Sheet N" blocks with their tables, joined by empty lines; else the shared strings one a
// line; nothing when the file is not a readable zip archive or holds neither.
std::optional<std::string> parse_xlsx_worksheets_markdown(const std::filesystem::path& path);

}  // namespace varmello::anonymise
