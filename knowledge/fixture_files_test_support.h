#pragma once
// Test fixtures written by the tests themselves: zip archives from named members (office
// documents) through libarchive, and PDFs through cairo, a real PDF writer.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varmello::knowledge::testing {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

void write_zip(const std::filesystem::path& path, const ZipMembers& members);
// A zip archive holding `copies` members of one name and content (deflated, as write_zip).
void write_zip_copies(const std::filesystem::path& path, const std::string& name,
                      std::string_view data, int copies);

// A one-page PDF per entry of `pages`, each line of a page drawn as text.
void write_pdf(const std::filesystem::path& path, const std::vector<std::string>& pages);

void write_text(const std::filesystem::path& path, std::string_view text);

// docx, xlsx, pptx and odt members holding `text` as one paragraph, shared string or slide.
ZipMembers docx_members(std::string_view text);
ZipMembers xlsx_members(std::string_view text);
ZipMembers pptx_members(const std::vector<std::string>& slides);
ZipMembers odt_members(std::string_view text);

}  // namespace varmello::knowledge::testing
