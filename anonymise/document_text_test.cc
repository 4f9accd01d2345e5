/*
 * Checks the document readers, the choice of output path and the source scan. The first two tests
 * feed bytes straight to the text extractors; the others work on paths under the fixture's root()
 * and compare exact markdown, paths, counts and error kinds. The expected counts follow from the
 * files each test writes, so adding or renaming one means working them out again.
 */
#include "anonymise/document_text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>

#include "anonymise/process_request.h"
#include "anonymise/source_scan.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::anonymise {
namespace {

namespace fs = std::filesystem;

TEST(DocumentText, LegacyOfficeRunsNeedEightBytesAndFourLetters) {
  // The explicit length keeps the NUL byte, at which a plain literal would end. The digits hold no
  // letters and "short" has 5 bytes, so both are dropped; the last run has no closing byte and
  // covers the end of the input. "\x04" stands in its own literal because "\x04ab" would read as
  // one escape.
  const std::string bytes = std::string("\x01\x02Hello Kovacs Anna\x00\x05", 21) + "1234567890" +
                            std::string("\x03", 1) + "short" + std::string("\x04", 1) +
                            "ab cd ef gh";
  EXPECT_EQ(legacy_office_text(bytes), "Hello Kovacs Anna\nab cd ef gh");
}

TEST(DocumentText, RtfKeepsTheVisibleText) {
  // Groups are not skipped, so the font name stays. The line break after \par only ends the
  // control word and is not copied, while the two spaces after it are, which leaves both parts on
  // one line.
  EXPECT_EQ(rtf_text("{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Kedves Anna,\\par\n  második sor}"),
            "Arial;Kedves Anna,  második sor");
}

class DocumentFilesTest : public base::testing::SandboxedTest {};

TEST_F(DocumentFilesTest, ReadersByExtension) {
  ASSERT_TRUE(base::write_file_atomic(root() / "m.eml", "From: a@b.hu\n\nHello").has_value());
  auto mail = extract_document_markdown(root() / "m.eml", "eml").value();
  EXPECT_EQ(mail.markdown, "# m.eml\n\nFrom: a@b.hu\n\nHello");
  EXPECT_EQ(mail.tags, std::vector<std::string>{"eml"});
  // Two control bytes form no text run, so the result is the placeholder.
  ASSERT_TRUE(base::write_file_atomic(root() / "e.doc", std::string("\x01\x02", 2)).has_value());
  auto empty = extract_document_markdown(root() / "e.doc", "doc").value();
  EXPECT_EQ(empty.markdown, "# e.doc\n\n_Üres vagy védett irodai fájl (.doc)._");
  EXPECT_EQ(empty.tags, (std::vector<std::string>{"doc", "office_doc"}));
  ASSERT_TRUE(base::write_file_atomic(root() / "t.txt", "plain").has_value());
  EXPECT_TRUE(extract_document_markdown(root() / "t.txt", "txt")->markdown.starts_with("# t.txt"));
}

TEST_F(DocumentFilesTest, OfficeFilesThatCannotBeOpenedReadAsEmpty) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // The folder "missing" is never made, so each open fails; the three extensions reach the same
  // placeholder through two different text extractors.
  for (const Case& c :
       {Case{"report.doc", "doc"}, Case{"sheet.xls", "xls"}, Case{"l.rtf", "rtf"}}) {
    auto read = extract_document_markdown(root() / "missing" / c.name, c.ext);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
    EXPECT_EQ(read->markdown,
              std::string("# ") + c.name + "\n\n_Üres vagy védett irodai fájl (." + c.ext + ")._");
    EXPECT_EQ(read->tags, (std::vector<std::string>{c.ext, "office_doc"}));
  }
  // The plain-text readers report the failure instead.
  EXPECT_FALSE(extract_document_markdown(root() / "missing" / "m.eml", "eml").has_value());
}

TEST_F(DocumentFilesTest, OutputPathFallsBackBesideTheSource) {
  const auto source = root() / "in" / "report.final.pdf";
  // A blank folder counts as none chosen. Only the last extension is cut, so "report.final.pdf"
  // gives "report.final".
  auto beside = resolve_safe_md_output_path(source, "   ").value();
  EXPECT_EQ(beside, root() / "in" / "anonim_md" / "report.final.anon.md");
  auto chosen = resolve_safe_md_output_path(source, (root() / "out").string()).value();
  EXPECT_EQ(chosen, root() / "out" / "report.final.anon.md");
  // A regular file stands where the parent folder would be, so the chosen folder cannot be made
  // and the path beside the source is used.
  ASSERT_TRUE(base::write_file_atomic(root() / "blocker", "file").has_value());
  auto blocked = resolve_safe_md_output_path(source, (root() / "blocker" / "x").string()).value();
  EXPECT_EQ(blocked, beside);
  // A folder named through one that does not exist is made where it leads, and only there.
  auto folded =
      resolve_safe_md_output_path(source, (root() / "later.json" / ".." / "out2").string()).value();
  EXPECT_EQ(folded, root() / "out2" / "report.final.anon.md");
  EXPECT_FALSE(std::filesystem::exists(root() / "later.json"));
  EXPECT_EQ(fresh_anon_uid("ajob").size(), 37u);
  EXPECT_NE(fresh_anon_uid("ajob"), fresh_anon_uid("ajob"));
}

TEST_F(DocumentFilesTest, ScanClassifiesSkipsOutputsAndTruncates) {
  std::filesystem::create_directories(root() / "s" / "anonim_md");
  std::filesystem::create_directories(root() / "s" / "deep");
  // With deep/e.rtf six files count: a.txt and e.rtf as documents, b.PNG despite its upper case as
  // an image, c.mp4 as a video, d.tar.gz and noext as other. The two ".anon.md" files are left
  // out.
  for (const char* name : {"a.txt", "b.PNG", "c.mp4", "d.tar.gz", "x.anon.md", "noext"}) {
    ASSERT_TRUE(base::write_file_atomic(root() / "s" / name, "x").has_value());
  }
  ASSERT_TRUE(base::write_file_atomic(root() / "s" / "anonim_md" / "a.anon.md", "x").has_value());
  ASSERT_TRUE(base::write_file_atomic(root() / "s" / "deep" / "e.rtf", "x").has_value());
  auto result = scan_sources({.path = (root() / "s").string()}).value();
  EXPECT_EQ(result.total_files, 6u);
  EXPECT_EQ(result.docs_count, 2u);
  EXPECT_EQ(result.images_count, 1u);
  EXPECT_EQ(result.videos_count, 1u);
  EXPECT_EQ(result.other_count, 2u);
  EXPECT_FALSE(result.truncated);
  auto flat = scan_sources({.path = (root() / "s").string(), .include_subfolders = false}).value();
  EXPECT_EQ(flat.total_files, 5u);
  auto capped = scan_sources({.path = (root() / "s").string(), .max_files = 2}).value();
  EXPECT_EQ(capped.total_files, 2u);
  EXPECT_TRUE(capped.truncated);
  // Three locations are named but the label counts two: "/nope" is left out without failing the
  // scan.
  auto two = scan_sources({.path = (root() / "s" / "a.txt").string(),
                           .paths = {(root() / "s" / "c.mp4").string(), "/nope"}})
                 .value();
  EXPECT_EQ(two.root_path, "2 kijelölt elem");
  EXPECT_FALSE(two.is_single_file);
}

// Every location a request names is resolved once and compared with the ones already taken by
// its normal form: twenty thousand files named one by one (a body well within the size limit),
// some of them twice in another spelling, give twenty thousand locations in their order.
TEST_F(DocumentFilesTest, ManyNamedLocationsAreTakenOnceEachInOrder) {
  constexpr int kFiles = 20'000;
  const fs::path many = root() / "many";
  fs::create_directories(many);
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = many / ("f" + std::to_string(i) + ".txt");
    std::ofstream(file).put('x');
    paths.push_back(file.string());
    // Every hundredth file comes again through "/./", which adds 200 names, and one more follows
    // below with a double slash: 20,201 names for 20,000 files.
    if (i % 100 == 0) paths.push_back((many / "." / file.filename()).string());
  }
  paths.push_back(many.string() + "//f7.txt");
  auto resolved = resolve_target_paths_multi("", paths);
  ASSERT_TRUE(resolved.has_value());
  ASSERT_EQ(resolved->size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(resolved->front(), many / "f0.txt");
  // The last name given repeats f7.txt, so this also shows that a repeat keeps its first place.
  EXPECT_EQ(resolved->back(), many / ("f" + std::to_string(kFiles - 1) + ".txt"));
  auto scan = scan_sources({.paths = paths}).value();
  EXPECT_EQ(scan.root_path, fmt::format("{} kijelölt elem", kFiles));
  // The request sets no max_files, so the scan's default limit applies, while the label above
  // still counts all the locations.
  EXPECT_EQ(scan.total_files, 250u);
  EXPECT_TRUE(scan.truncated);
}

TEST_F(DocumentFilesTest, ScanLeavesOutTheWalledFolders) {
  const fs::path own = root() / "home" / ".config" / "service";
  for (const fs::path& file :
       {root() / "home" / "a.txt", own / "settings.json", own / "k" / "key.txt"}) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::write_file_atomic(file, "x").has_value());
  }
  const knowledge::IngestWalls walls({own});
  // A root that holds the walled folder keeps its files out, at any depth.
  auto home = scan_sources({.path = (root() / "home").string(), .include_subfolders = true}, walls);
  ASSERT_TRUE(home.has_value());
  ASSERT_EQ(home->files.size(), 1u);
  EXPECT_EQ(home->files[0].file_name, "a.txt");
  // Without walls the same scan lists all three.
  EXPECT_EQ(
      scan_sources({.path = (root() / "home").string(), .include_subfolders = true})->files.size(),
      3u);
  // A root in the walled folder, or a detour to it by ".." or by a link, is refused.
  fs::create_symlink(own, root() / "link");
  // The last two spell the walled folder differently, so comparing the text of the paths would not
  // be enough.
  for (const fs::path& location :
       {own, own / "k" / "key.txt", own / ".." / "service", root() / "link"}) {
    auto refused = scan_sources({.path = location.string()}, walls);
    ASSERT_FALSE(refused.has_value()) << location;
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
  }
}

}  // namespace
}  // namespace varmello::anonymise
