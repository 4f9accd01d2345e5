#include "knowledge/extract.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "knowledge/fixture_files_test_support.h"
#include "knowledge/pdf_text_internal.h"

namespace varmello::knowledge {
namespace {

using namespace knowledge::testing;
using Tags = std::vector<std::string>;

// Runs `work` in a child process whose address space may grow by `extra` bytes over this one's
// and checks that it exits with 0 (`work`'s answer: 0 for a pass, any other for a failure).
void expect_passes_in_limited_child(std::uint64_t extra, const std::function<int()>& work) {
  std::uint64_t virtual_bytes = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) virtual_bytes = std::stoull(line.substr(7)) * 1024;
  }
  ASSERT_GT(virtual_bytes, 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{virtual_bytes + extra, virtual_bytes + extra};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    ::_exit(work());
  }
  int status_code = 0;
  ASSERT_EQ(::waitpid(child, &status_code, 0), child);
  EXPECT_TRUE(WIFEXITED(status_code) && WEXITSTATUS(status_code) == 0)
      << "exit " << (WIFEXITED(status_code) ? WEXITSTATUS(status_code) : -1) << ", signal "
      << (WIFSIGNALED(status_code) ? WTERMSIG(status_code) : 0);
}

class ExtractTest : public base::testing::SandboxedTest {
 protected:
  ExtractedMarkdown extract(const std::string& name) {
    auto result = extract_file_to_markdown(root() / name);
    EXPECT_TRUE(result) << name << ": " << result.error();
    return result.value_or(ExtractedMarkdown{});
  }
  std::string failure(const std::string& name) {
    auto result = extract_file_to_markdown(root() / name);
    EXPECT_FALSE(result) << name;
    return result ? "" : result.error().message();
  }
};

TEST_F(ExtractTest, TextCodeTablesAndWebPages) {
  write_text(root() / "Notes.TXT", "hello");
  auto text = extract("Notes.TXT");
  EXPECT_EQ(text.markdown, "# Notes.TXT\n\nhello");
  EXPECT_EQ(text.tags, Tags{"txt"});

  write_text(root() / "main.rs", "  fn main() {}\n");
  EXPECT_EQ(extract("main.rs").markdown, "# main.rs\n\n```rs\nfn main() {}\n```");

  write_text(root() / "t.csv", "a,b\n\"x|y\",2\n");
  EXPECT_EQ(extract("t.csv").markdown, "# t.csv\n\n| a | b |\n| --- | --- |\n| x\\|y | 2 |");

  std::string rows;
  for (int i = 0; i < 121; ++i) rows += "r" + std::to_string(i) + "\tv\n";
  write_text(root() / "big.tsv", rows);
  const std::string table = extract("big.tsv").markdown;
  EXPECT_TRUE(
      table.ends_with("| r119 | v |\n\n_... (csonkolva 120 sor után / truncated after 120 "
                      "rows)_"))
      << table.substr(table.size() - 120);

  write_text(root() / "p.html", "<p>Tom &amp;amp; Jerry</p><p> </p><br><script>x()</script>");
  EXPECT_EQ(extract("p.html").markdown, "# p.html\n\nTom &amp; Jerry\nx()");

  EXPECT_EQ(failure("none"), "Nem támogatott fájlkiterjesztés (.)");
  write_text(root() / "a.zip", "PK");
  EXPECT_EQ(failure("a.zip"), "Nem támogatott fájlkiterjesztés (.zip)");
  write_text(root() / "bad.txt", "\xff\xfe");
  EXPECT_FALSE(extract_file_to_markdown(root() / "bad.txt"));
  EXPECT_FALSE(extract_file_to_markdown(root() / "missing.txt"));
}

TEST_F(ExtractTest, ImagesAreDescribedNotRead) {
  auto image = extract("photo.JPEG");
  EXPECT_EQ(image.tags, (Tags{"image_asset", "ocr_candidate"}));
  EXPECT_NE(image.markdown.find("Képfájl (.jpeg)"), std::string::npos);
  EXPECT_NE(image.markdown.find("**Méret:** 0 bájt"), std::string::npos);
}

TEST_F(ExtractTest, OfficeDocumentsThroughTheirZipMembers) {
  write_zip(root() / "a.docx", docx_members("First &amp; foremost"));
  auto docx = extract("a.docx");
  EXPECT_EQ(docx.markdown, "# a.docx\n\nFirst & foremost\nSecond line");
  EXPECT_EQ(docx.tags, (Tags{"docx", "office_doc"}));

  write_zip(root() / "b.xlsx", xlsx_members("Cell text"));
  EXPECT_EQ(extract("b.xlsx").markdown, "# b.xlsx\n\nCell text\nrich run");

  write_zip(root() / "c.odt", odt_members("Open paragraph"));
  EXPECT_EQ(extract("c.odt").markdown, "# c.odt\n\nOpen paragraph");

  std::vector<std::string> slides;
  for (int i = 1; i <= 12; ++i) slides.push_back(i == 5 ? "" : "S" + std::to_string(i));
  write_zip(root() / "d.pptx", pptx_members(slides));
  const std::string deck = extract("d.pptx").markdown;
  EXPECT_TRUE(
      deck.starts_with("# d.pptx\n\n## ppt/slides/slide1.xml\nS1\n\n## "
                       "ppt/slides/slide10.xml\nS10\n\n## ppt/slides/slide11.xml"))
      << deck;
  EXPECT_EQ(deck.find("slide5.xml"), std::string::npos);

  write_zip(root() / "empty.docx", {{"other.xml", "<x/>"}});
  EXPECT_EQ(extract("empty.docx").markdown,
            "# empty.docx\n\n_Üres vagy védett irodai dokumentum (docx)._");
  write_text(root() / "notzip.docx", "plain");
  EXPECT_EQ(extract("notzip.docx").tags, (Tags{"docx", "office_doc"}));
}

// A document whose member expands a thousandfold, given again and again under one name, is
// read within a fixed budget: the reader holds neither every copy nor more than its limit.
TEST_F(ExtractTest, AnOfficeBombIsReadWithinItsBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  const std::filesystem::path bomb = root() / "bomb.docx";
  const std::string body = "<w:p><w:t>Bomba</w:t></w:p>" + std::string(4 << 20, ' ');
  write_zip_copies(bomb, "word/document.xml", body, 100);
  ASSERT_LT(std::filesystem::file_size(bomb), 100u * body.size() / 500);

  // Read in a child process whose address space may grow by 160 MiB at most.
  expect_passes_in_limited_child(160u << 20, [&] {
    auto result = extract_file_to_markdown(bomb);
    return result && result->markdown == "# bomb.docx\n\nBomba" ? 0 : 1;
  });
}

// Cairo compresses its content streams: the string-literal scan finds nothing there, poppler
// reads the text.
TEST_F(ExtractTest, CompressedPdfTextComesThroughPoppler) {
  write_pdf(root() / "report.pdf",
            {"Quarterly report of the Nordic office", "Revenue grew by twelve percent this year",
             "Contact the finance team for the full figures"});
  EXPECT_EQ(
      base::trim_white_space(extract_pdf_text_lossy(base::read_file(root() / "report.pdf").value()))
              .size() < 80,
      true);
  auto pdf = extract("report.pdf");
  EXPECT_EQ(pdf.tags, Tags{"pdf"});
  EXPECT_NE(pdf.markdown.find("Quarterly report of the Nordic office"), std::string::npos)
      << pdf.markdown;
  EXPECT_NE(pdf.markdown.find("Contact the finance team"), std::string::npos);

  write_pdf(root() / "blank.pdf", {""});
  auto blank = extract("blank.pdf");
  EXPECT_EQ(blank.tags, (Tags{"pdf", "ocr_candidate"}));
  EXPECT_TRUE(blank.markdown.starts_with("# blank.pdf\n\n# blank.pdf\n\n_Beolvasott"));
}

// Pages may share one content stream that inflates a thousandfold, each costing poppler a full
// parse of it: no page after the first is begun once the reading's time is spent.
TEST_F(ExtractTest, PdfPagesAreBegunOnlyWithinTheTimeBudget) {
  write_pdf(root() / "three.pdf",
            {"First page of the annual report", "Second page with the figures",
             "Third page with the signatures"});
  const std::string bytes = base::read_file(root() / "three.pdf").value();
  const std::string spent = pdf_text_through_poppler(bytes, std::chrono::milliseconds(0));
  EXPECT_NE(spent.find("First page of the annual report"), std::string::npos) << spent;
  EXPECT_EQ(spent.find("Second page"), std::string::npos) << spent;
  EXPECT_EQ(spent.find("Third page"), std::string::npos) << spent;
  const std::string whole = pdf_text_through_poppler(bytes);
  for (std::string_view page : {"First page of the annual report", "Second page with the figures",
                                "Third page with the signatures"}) {
    EXPECT_NE(whole.find(page), std::string::npos) << page << "\n" << whole;
  }
}

// A one-page PDF whose content stream (deflated) draws `inflated` bytes' worth of small text,
// each word a little beside the last: a small file that a PDF reader must lay out in full.
void write_inflating_pdf(const std::filesystem::path& path, std::size_t inflated) {
  std::string words = "BT /F1 6 Tf 20 20 Td ";
  for (int i = 0; i < 1000; ++i) words += "(ab) Tj 0.013 0.011 Td ";
  words += "ET\n";
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
  std::string deflated;
  std::array<unsigned char, 1 << 16> out{};
  for (std::size_t done = 0; done < inflated + words.size(); done += words.size()) {
    const bool last = done + words.size() >= inflated;
    zs.next_in = reinterpret_cast<Bytef*>(words.data());
    zs.avail_in = static_cast<uInt>(words.size());
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      deflated.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    if (last) break;
  }
  deflateEnd(&zs);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      ">> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" +
          deflated + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  ASSERT_TRUE(base::write_file(path, pdf));
}

bool poppler_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libpoppler") != std::string::npos) return true;
  }
  return false;
}

// poppler and its libraries never enter this process: the PDF text comes from the reader
// program, run for each PDF.
TEST_F(ExtractTest, PopplerNeverEntersTheProcess) {
  ASSERT_TRUE(pdf_text_reader_available());
  write_pdf(root() / "first.pdf", {"The first document read here, by a program of its own",
                                   "poppler stays out of this one"});
  auto pdf = extract("first.pdf");
  EXPECT_NE(pdf.markdown.find("The first document read here"), std::string::npos) << pdf.markdown;
  EXPECT_FALSE(poppler_mapped());
}

// A PDF of 80 KB whose one page inflates to 30 MB of drawn text would make poppler take
// gigabytes and minutes: what poppler spends on it is not this process's memory, and the
// extraction ends with what the file itself shows (a scanned document).
TEST_F(ExtractTest, APdfBombCostsTheReaderNotThisProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  const std::filesystem::path bomb = root() / "bomb.pdf";
  write_inflating_pdf(bomb, 30u << 20);
  ASSERT_LT(std::filesystem::file_size(bomb), 200'000u);

  // Read in a child process whose address space may grow by 600 MiB at most; it reports whether
  // its own memory stayed within 200 MiB more than it started with.
  expect_passes_in_limited_child(600u << 20, [&] {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto result = extract_file_to_markdown(bomb);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const bool small = after.ru_maxrss - before.ru_maxrss < 200 * 1024;  // kilobytes
    const bool scanned = result && result->tags == Tags{"pdf", "ocr_candidate"};
    return !small ? 1 : !scanned ? 2 : 0;
  });
}

TEST(PdfLiteralScan, KeepsLettersAndEscapes) {
  EXPECT_EQ(extract_pdf_text_lossy("BT (Hello\\) world) Tj (12) ( ab ) (\\n\\101bc)"),
            "Hello) world\nn101bc\n");
}

TEST(StripXml, EntitiesAndLines) {
  EXPECT_EQ(strip_xml_to_lines("<a:p>one</a:p>\r\n<si><t>x</t><t>y</t></si>&lt;b&gt;"),
            "one\nx y\n<b>");
}

}  // namespace
}  // namespace varmello::knowledge
