#pragma once
// Document text for the anonymisation run: the knowledge base's reader, plus readers of its own
// for legacy binary office files ("doc", "xls": their text runs), RTF, plain e-mail and INI
// text, and XLSX tables (`xlsx_tables.h`). Synchronous file work.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "knowledge/extract.h"

namespace varmello::anonymise {

// "# TITLE\n\n" and the text; tags by reader (the extension, "office_doc" for binary and RTF).
base::Result<knowledge::ExtractedMarkdown> extract_document_markdown(
    const std::filesystem::path& path, std::string_view ext);

// The used text runs of a binary office file (at least 8 text bytes, valid UTF-8, four letters).
std::string legacy_office_text(std::string_view bytes);
// The visible text of an RTF document, one trimmed non-empty line per line.
std::string rtf_text(std::string_view text);

}  // namespace varmello::anonymise
