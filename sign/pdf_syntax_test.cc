/*
 * Checks the PDF syntax reader through its public functions, on short texts written to hit the
 * edges of the grammar. One test follows a dictionary from parsing through editing to writing, one
 * covers arrays, references and refused input, and one builds very deep nesting to prove that it
 * ends in an error. Expected values are raw texts, so a change in spacing or escaping shows up as
 * a failure.
 */
#include "sign/pdf_syntax.h"

#include <gtest/gtest.h>

namespace varmello::sign::pdf {
namespace {

TEST(PdfSyntax, DictionaryEntriesKeepTheirWrittenValues) {
  // The comment holds a ">>" that must not close the dictionary; the newline ends it and /Res is
  // read next. The four '>' after "9 0 R" close two dictionaries, inner one first.
  auto dict = parse_dictionary(
      "<</Type/Page/Parent 2 0 R/Annots[4 0 R 5 0 R]/T(a\\)b(c)) % comment >>\n"
      "/Res<</F<</F1 9 0 R>>>>/H<0A1b>/N -1.5/B true>>");
  ASSERT_TRUE(dict) << dict.error().message();
  std::vector<std::pair<std::string, std::string>> expected = {{"Type", "/Page"},
                                                               {"Parent", "2 0 R"},
                                                               {"Annots", "[4 0 R 5 0 R]"},
                                                               {"T", "(a\\)b(c))"},
                                                               {"Res", "<</F<</F1 9 0 R>>>>"},
                                                               {"H", "<0A1b>"},
                                                               {"N", "-1.5"},
                                                               {"B", "true"}};
  EXPECT_EQ(dict->entries, expected);
  dict->set("Annots", "[4 0 R]");
  dict->set("New", "1");
  EXPECT_EQ(*dict->find("Annots"), "[4 0 R]");
  // The replaced key keeps its place, and the new one lands after the last.
  EXPECT_TRUE(dict->text().ends_with("/B true /New 1 >>"));
}

TEST(PdfSyntax, ArraysReferencesAndErrors) {
  auto items = parse_array("[1 0 R 2 3 R /N (x) [7] 12]");
  ASSERT_TRUE(items);
  // The final 12 touches the bracket, so no reference can follow it and it stays a plain number.
  EXPECT_EQ(*items, (std::vector<std::string>{"1 0 R", "2 3 R", "/N", "(x)", "[7]", "12"}));
  EXPECT_EQ(parse_reference(" 12 0 R "), (ObjectRef{12, 0}));
  EXPECT_FALSE(parse_reference("12 0"));
  EXPECT_FALSE(parse_reference("12 0 RG"));
  // The open string swallows the ">>", while in the next case the array meets '>' where an item or
  // ']' is due.
  EXPECT_FALSE(parse_dictionary("<< /A (unclosed >>"));
  EXPECT_FALSE(parse_dictionary("<< /A [1 2 >>"));
  EXPECT_FALSE(parse_dictionary("[1 2]"));
}

// A file's values are untrusted: nesting of any depth is answered, never followed until the
// reader's stack runs out.
TEST(PdfSyntax, NestingIsBounded) {
  struct Case {
    std::string open, close;
    std::size_t depth;
    bool read;
  };
  // 200 levels stay under the limit of 256. The mixed case opens two containers per round, so
  // 500,000 rounds make a million levels.
  const Case cases[] = {
      {"[", "]", 200, true},
      {"<</A ", ">>", 200, true},
      {"[", "]", 1'000'000, false},
      {"<</A ", ">>", 1'000'000, false},
      {"[<</A ", ">>]", 500'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open + std::to_string(c.depth));
    std::string text;
    for (std::size_t i = 0; i < c.depth; ++i) text += c.open;
    text += "1";
    for (std::size_t i = 0; i < c.depth; ++i) text += c.close;
    auto end = value_end(text, 0);
    if (c.read) {
      ASSERT_TRUE(end) << end.error().message();
      EXPECT_EQ(*end, text.size());
    } else {
      ASSERT_FALSE(end);
      // The message is compared so that some other syntax error cannot pass for the depth limit.
      EXPECT_NE(end.error().message().find("túl mély egymásba ágyazás"), std::string::npos)
          << end.error().message();
    }
  }
  // The brackets are never closed, but the depth limit answers long before the end of the text is
  // reached.
  std::string deep_catalog = "<< /Type /Catalog /Pages " + std::string(1'000'000, '[') + " >>";
  EXPECT_FALSE(parse_dictionary(deep_catalog));
}

}  // namespace
}  // namespace varmello::sign::pdf
