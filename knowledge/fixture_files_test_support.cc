/*
 * Builds small document files on disk for tests. The member functions only return name and content
 * pairs in memory, and write_zip turns such a list into an archive in list order. The PDF and text
 * writers go straight to their path. The zip and PDF writers check their steps with ASSERT_EQ,
 * which on failure records the error and returns from the helper alone, so the calling test runs
 * on unless it checks for a fatal failure.
 */
#include "knowledge/fixture_files_test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"

namespace varmello::knowledge::testing {

void write_zip(const std::filesystem::path& path, const ZipMembers& members) {
  archive* out = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, data] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    // The size must be set before the header goes out, because the data that follows is written
    // against it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(out, data.data(), data.size()),
              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, without which readers cannot list the members.
  archive_write_close(out);
  archive_write_free(out);
}

// Writes from one shared buffer, so many copies need no list in memory. Repeated names are all
// kept, and a count of zero gives an archive without members.
void write_zip_copies(const std::filesystem::path& path, const std::string& name,
                      std::string_view data, int copies) {
  archive* out = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
  for (int copy = 0; copy < copies; ++copy) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(out, data.data(), data.size()),
              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

void write_pdf(const std::filesystem::path& path, const std::vector<std::string>& pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const std::string& page : pages) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    double y = 60;
    std::size_t at = 0;
    // With `<=` an empty page still takes one pass. For "a\nb" (size 3) the passes start at 0 and
    // 2, draw at y 60 and 78, and the next start, 4, ends the loop.
    while (at <= page.size()) {
      std::size_t end = page.find('\n', at);
      if (end == std::string::npos) end = page.size();
      const std::string line = page.substr(at, end - at);
      cairo_move_to(cr, 40, y);
      cairo_show_text(cr, line.c_str());
      y += 18;
      at = end + 1;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing flushes the PDF, so write errors show in the status only after it; the surface must
  // outlive that check.
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the bytes as given, and an existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The text goes in unescaped, so it must be valid XML content. The second paragraph splits "Second
// line" over two runs, which a reader has to join.
ZipMembers docx_members(std::string_view text) {
  return {{"[Content_Types].xml", "<Types/>"},
          {"word/document.xml",
           "<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>" + std::string(text) +
               "</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r><w:r><w:t> line</w:t></w:r>"
               "</w:p></w:body></w:document>"}};
}

// The second shared string is split into two rich text runs, "rich" and "run".
ZipMembers xlsx_members(std::string_view text) {
  return {{"xl/workbook.xml", "<workbook/>"},
          {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(text) +
                                       "</t></si><si><r><t>rich</t></r><r><t>run</t></r></si>"
                                       "</sst>"}};
}

ZipMembers pptx_members(const std::vector<std::string>& slides) {
  ZipMembers members{{"ppt/presentation.xml", "<p/>"}};
  for (std::size_t i = 0; i < slides.size(); ++i) {
    // Part numbers start at 1: slides[0] becomes slide1.xml. From ten slides on, slide10.xml sorts
    // before slide2.xml by name.
    members.emplace_back("ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                         "<p:sld><a:p><a:r><a:t>" + slides[i] + "</a:t></a:r></a:p></p:sld>");
  }
  return members;
}

ZipMembers odt_members(std::string_view text) {
  // The mimetype member stands first, as OpenDocument packages expect, and write_zip keeps that
  // order.
  return {{"mimetype", "application/vnd.oasis.opendocument.text"},
          {"content.xml", "<office:document-content><office:body><text:p>" + std::string(text) +
                              "</text:p></office:body></office:document-content>"}};
}

}  // namespace varmello::knowledge::testing
