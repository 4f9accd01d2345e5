#pragma once
// File-to-Markdown: the knowledge base's only reader of file contents. The kind of a file comes
// from its extension alone; every kind is read within a fixed limit. Synchronous and stateless:
// callers run it on the blocking pool.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::knowledge {

struct ExtractedMarkdown {
  std::string markdown;           // begins with "# " and the file name
  std::vector<std::string> tags;  // the kind: the extension, "office_doc", "ocr_candidate", ...
};

// Fails with "Nem támogatott fájlkiterjesztés (.{})" for an unknown extension, with the system's
// error for an unreadable text or PDF file, and for text that is not UTF-8. Office documents and
// images never fail. PDF text comes from poppler, then from a scan of the string literals;
// a PDF counts as scanned only when neither finds text.
base::Result<ExtractedMarkdown> extract_file_to_markdown(const std::filesystem::path& path);

// extract_file_to_markdown over the regular file open for reading as `fd` (one the caller opened
// and judged, as IngestWalls::open gives it), named `path` in the text and the errors: only that
// descriptor is read, nothing is opened by the name. The descriptor is read from its start.
base::Result<ExtractedMarkdown> extract_open_file_to_markdown(const std::filesystem::path& path,
                                                              int fd);

// The readable lines of an XML or HTML text, one per line.
std::string strip_xml_to_lines(std::string_view text);

// A Markdown table of the first 120 lines of a separated text (no quoting rules).
std::string format_csv_markdown(std::string_view text, char separator);

// The text of the PDF string literals in `bytes` (escapes not interpreted), one per line.
std::string extract_pdf_text_lossy(std::string_view bytes);

}  // namespace varmello::knowledge
