/*
 * Checks the conversion on small workbooks built from hand-written XML. The cell helpers feed
 * sheet_xml, whose members the fixture zips into the test's own folder; the resulting Markdown is
 * then compared, mostly as exact text. Some tests also go through extract_document_markdown, to
 * see the table under its file heading and what happens when a workbook yields nothing.
 */
#include "anonymise/xlsx_tables.h"

#include <gtest/gtest.h>

#include <fstream>

#include "anonymise/document_text.h"
#include "base/sandbox_test_support.h"
#include "knowledge/fixture_files_test_support.h"

namespace varmello::anonymise {
namespace {

namespace fs = std::filesystem;
using knowledge::testing::ZipMembers;

// The strings go in unescaped, so they must already be valid XML text. The count attribute need
// not match, because the reader goes by the <si> elements alone.
std::string shared_xml(const std::vector<std::string>& strings) {
  std::string xml = R"(<?xml version="1.0"?><sst xmlns="x" count="9">)";
  for (const auto& s : strings) xml += "<si><t>" + s + "</t></si>";
  return xml + "</sst>";
}

// A worksheet of the given rows; each cell is written as its raw XML.
std::string sheet_xml(const std::vector<std::vector<std::string>>& rows) {
  std::string xml = R"(<?xml version="1.0"?><worksheet><sheetData>)";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The row number is there for form; the reader takes rows in the order they stand.
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (const auto& cell : rows[r]) xml += cell;
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// The same cell reference can serve for every cell because the reader ignores it and goes by
// order. Without a type mark the value is shown as written, so words work here as well as numbers.
std::string number(std::string_view value) {
  return "<c r=\"A1\"><v>" + std::string(value) + "</v></c>";
}
// The index is passed as text so that a test can give one that is signed, out of range or not a
// number.
std::string shared(std::string_view index) {
  return "<c r=\"B1\" t=\"s\"><v>" + std::string(index) + "</v></c>";
}

class XlsxTablesTest : public base::testing::SandboxedTest {
 protected:
  // The name matters where the document text is checked, as it appears in the first heading, and
  // where one test needs several workbooks side by side.
  fs::path workbook(const ZipMembers& members, std::string name = "book.xlsx") {
    const fs::path path = root() / name;
    knowledge::testing::write_zip(path, members);
    return path;
  }
};

TEST(XlsxStripXml, BlockEndsTagsAndReferences) {
  // "a > b" keeps the spaces on both sides of the dropped ">", hence two in the result, and
  // "&amp;lt;" shows that decoding happens once.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<p>Tom &amp; Jerry</p><p>second</p>", "Tom & Jerry\nsecond\n"},
      {"a > b", "a  b"},
      {"&amp;lt;", "&lt;"},
      {"&quot;x&quot; &apos;y&#39; &gt;&lt;", "\"x\" 'y' ><"},
      {"<r><t>one</t></r><t>two</t></w:p>", "one two \n"},
      {"keep <unclosed tag and the rest", "keep "},
      {"line<br/>break<br>again", "line\nbreak\nagain"},
  };
  for (const auto& [xml, text] : cases) EXPECT_EQ(strip_xml_simple(xml), text) << xml;
}

TEST_F(XlsxTablesTest, CellsResolveAndTheTableIsPaddedAndEscaped) {
  // The five shared strings have the indexes 0 to 4. "7" lies past them and is dropped, so "abc",
  // which is no number and stays as raw text, moves to the first column; "+3" gives "a|b", whose
  // pipe must come out escaped. In the fourth row the line feed inside a value turns into a space
  // and the self-closed cell disappears, while the last row, without cells, adds no line.
  const fs::path path = workbook({
      {"xl/sharedStrings.xml", shared_xml({"Név", "E-mail", "Kovács Anna", "a|b", "x"})},
      {"xl/worksheets/sheet1.xml",
       sheet_xml({{shared("0"), shared("1"), number("Összeg")},
                  {shared("2"), shared("+3"), number("1200.5")},
                  {shared("7"), shared("abc")},
                  {R"(<c r="A1" t="inlineStr"><is><t>Hi</t></is></c>)",
                   "<c r=\"B4\" t=\"str\"><f>A1</f><v>line\none</v></c>", "<c r=\"C4\"/>"},
                  {}})},
  });
  EXPECT_EQ(parse_xlsx_worksheets_markdown(path).value(),
            "## Sheet 1\n"
            "| Név | E-mail | Összeg |\n"
            "| --- | --- | --- |\n"
            "| Kovács Anna | a\\|b | 1200.5 |\n"
            "| abc |  |  |\n"
            "| Hi | line one |  |");
  // The same workbook through the document extractor: the file name becomes the top heading and
  // the tables follow unchanged.
  auto document = extract_document_markdown(path, "xlsx").value();
  EXPECT_TRUE(document.markdown.starts_with("# book.xlsx\n\n## Sheet 1\n| Név |"));
  EXPECT_EQ(document.tags, (std::vector<std::string>{"xlsx", "spreadsheet"}));
}

TEST_F(XlsxTablesTest, SheetRowAndColumnCaps) {
  ZipMembers members;
  // Each sheet from the second on holds one cell with its own number, which shows which member
  // ended up under which heading.
  for (int i = 1; i <= 13; ++i) {
    members.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml",
                       sheet_xml({{number("s" + std::to_string(i))}})});
  }
  std::vector<std::vector<std::string>> long_rows;
  for (int r = 0; r < 150; ++r) long_rows.push_back({number(std::to_string(r))});
  std::vector<std::string> wide;
  for (int c = 0; c < 25; ++c) wide.push_back(number("c" + std::to_string(c)));
  // The wide row is the second one, so the one-cell header above it has to be padded to the full
  // 20 columns.
  long_rows[1] = wide;
  members[0].second = sheet_xml(long_rows);
  const std::string markdown = parse_xlsx_worksheets_markdown(workbook(members)).value();
  // Byte order of the names: sheet1, sheet10 .. sheet13, sheet2 .. sheet8; sheet9 is the 13th.
  EXPECT_NE(markdown.find("## Sheet 2\n| s10 |"), std::string::npos);
  EXPECT_NE(markdown.find("## Sheet 12\n| s8 |"), std::string::npos);
  EXPECT_EQ(markdown.find("## Sheet 13"), std::string::npos);
  EXPECT_EQ(markdown.find("s9"), std::string::npos);
  const std::string first = markdown.substr(0, markdown.find("\n\n## Sheet 2"));
  // The block has 122 lines: heading, header row, separator and 119 further rows. The last has no
  // line feed after it, which leaves 121.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1 + 1 + 119);  // heading, separator
  EXPECT_NE(first.find("| c0 | c1 |"), std::string::npos);
  EXPECT_NE(first.find("| c19 |\n"), std::string::npos);
  EXPECT_EQ(first.find("c20"), std::string::npos);
  // The values count from 0, so the 120th row holds 119; its one cell is followed by 19 empty
  // ones.
  std::string last = "| 119";
  for (int i = 0; i < 19; ++i) last += " | ";
  EXPECT_TRUE(first.ends_with("\n" + last + " |")) << first.substr(first.size() - 200);
}

// One long shared string named by every cell of a full sheet: the workbook is a few hundred
// kilobytes, and its table stays within a few megabytes instead of spelling the string out for
// each of the cells.
TEST_F(XlsxTablesTest, OneSharedStringNamedByEveryCellKeepsTheTableSmall) {
  // Twelve copies make 2,400,000 bytes and a thirteenth would pass the 2,500,000 a table may hold,
  // so the result stays below the 3,000,000 checked here.
  const std::string long_text(200'000, 'x');
  std::vector<std::vector<std::string>> rows(120, std::vector<std::string>(40, shared("0")));
  const fs::path path =
      workbook({{"xl/sharedStrings.xml", shared_xml({long_text, "short"})},
                {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
                {"xl/worksheets/sheet2.xml", sheet_xml({{shared("1"), number("7")}})}});
  const std::string markdown = parse_xlsx_worksheets_markdown(path).value();
  EXPECT_LT(markdown.size(), 3'000'000u);
  EXPECT_TRUE(markdown.starts_with("## Sheet 1\n| " + long_text + " | " + long_text + " |"));
  // The other sheets keep their own text.
  EXPECT_TRUE(markdown.ends_with("## Sheet 2\n| short | 7 |\n| --- | --- |"))
      << markdown.substr(markdown.size() - 100);
}

// A plain two-string workbook: each shared string's lines are views into its stripped text,
// which must outlive the loop over them (the sanitizer build reads freed stack otherwise).
TEST_F(XlsxTablesTest, SharedStringLinesAreJoinedFromTextThatOutlivesThem) {
  const fs::path path = workbook(
      {{"xl/sharedStrings.xml",
        R"(<?xml version="1.0"?><sst count="2"><si><t>Kovács</t><t>Anna</t></si>)"
        R"(<si><r><t xml:space="preserve"> első sor </t></r><br/>  második sor</si></sst>)"},
       {"xl/worksheets/sheet1.xml", sheet_xml({{shared("0"), shared("1")}})}},
      "two.xlsx");
  EXPECT_EQ(parse_xlsx_worksheets_markdown(path).value(),
            "## Sheet 1\n| Kovács Anna | első sor második sor |\n| --- | --- |");
  // With no worksheet the strings themselves are the result, one a line; the break inside the
  // second becomes a space, so that it stays on one line.
  const fs::path strings_only =
      workbook({{"xl/sharedStrings.xml",
                 R"(<sst><si><t>one</t></si><si><t>two</t><br/><t>lines</t></si></sst>)"}},
               "strings.xlsx");
  EXPECT_EQ(parse_xlsx_worksheets_markdown(strings_only).value(), "one\ntwo lines");
}

TEST_F(XlsxTablesTest, SharedStringsAloneAndUnusableWorkbooksFallBack) {
  const fs::path strings_only =
      workbook({{"xl/sharedStrings.xml", shared_xml({"első", "második"})}}, "s.xlsx");
  EXPECT_EQ(parse_xlsx_worksheets_markdown(strings_only).value(), "első\nmásodik");
  EXPECT_EQ(extract_document_markdown(strings_only, "xlsx")->markdown, "# s.xlsx\n\nelső\nmásodik");

  // A readable archive with neither worksheets nor shared strings, as opposed to the next file,
  // which is no archive at all.
  const fs::path empty = workbook({{"xl/workbook.xml", "<workbook/>"}}, "e.xlsx");
  EXPECT_FALSE(parse_xlsx_worksheets_markdown(empty));
  const fs::path garbage = root() / "g.xlsx";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is read.
  std::ofstream(garbage) << "not a zip archive";
  EXPECT_FALSE(parse_xlsx_worksheets_markdown(garbage));
  // When no table comes out, the document extractor must answer just as the general one does for
  // the same file, be it with text or with an error message.
  for (const fs::path& path : {empty, garbage}) {
    auto ours = extract_document_markdown(path, "xlsx");
    auto theirs = knowledge::extract_file_to_markdown(path);
    // Compared first and fatally, because the branches below read the value or the error of both
    // results.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << path;
    if (ours) {
      EXPECT_EQ(ours->markdown, theirs->markdown);
    } else {
      EXPECT_EQ(ours.error().message(), theirs.error().message());
    }
  }
}

}  // namespace
}  // namespace varmello::anonymise
