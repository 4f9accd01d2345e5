#include "sign/sanitize.h"

#include <gtest/gtest.h>

namespace varmello::sign {
namespace {

std::string pdf(std::string_view body) { return "%PDF-1.7\n" + std::string(body); }

TEST(Sanitize, HeaderIsTheOnlyFailure) {
  EXPECT_EQ(inspect_and_sanitize_pdf("%PDF-1.").error().message(),
            "Érvénytelen PDF fájl: hiányzik a %PDF- fejléc.");
  auto empty = inspect_and_sanitize_pdf("%PDF-1.4");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->report.is_clean);
  EXPECT_EQ(empty->report.revision_count, 1u);
  EXPECT_EQ(empty->report.pre_sha256, empty->report.post_sha256);
}

// Every active-content case: what is rewritten, what the report lists and which flag is set.
TEST(Sanitize, ActiveContentCases) {
  struct Case {
    std::string body, expected, token;
    bool PdfSanitizeReport::*flag;
  };
  const std::vector<Case> cases = {
      {"<< /JavaScript (x) >>", "<< /QvNoScript (x) >>", "JavaScript (1x)",
       &PdfSanitizeReport::has_javascript},
      {"<< /JS(app.alert(1)) >>", "<< /NO(app.alert(1)) >>", "JS (1x)",
       &PdfSanitizeReport::has_javascript},
      {"<< /OpenAction[3 0 R] >>", "<< /QvNoAction[3 0 R] >>", "OpenAction (1x)",
       &PdfSanitizeReport::has_open_action},
      {"<< /S /Launch<< >> >>", "<< /S /QvNoLn<< >> >>", "Launch (1x)",
       &PdfSanitizeReport::has_launch},
      {"<< /S /GoToE /S /GoToR /F >>", "<< /S /QvNoE /S /QvNoR /F >>", "GoToE (1x)", nullptr},
      {"<< /RichMedia /x >>", "<< /QvNoMedia /x >>", "RichMedia (1x)",
       &PdfSanitizeReport::has_rich_media},
      {"<< /XFA 5 0 R >>", "<< /QvN 5 0 R >>", "XFA (1x)", &PdfSanitizeReport::has_xfa},
      {"<< /AA << >> >>", "<< /NA << >> >>", "AA (1x)", &PdfSanitizeReport::has_aa},
      {"trailer /AA", "trailer /NA", "AA (1x)", &PdfSanitizeReport::has_aa},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string input = pdf(c.body);
    auto result = inspect_and_sanitize_pdf(input);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bytes, pdf(c.expected));
    EXPECT_EQ(result->bytes.size(), input.size());
    ASSERT_FALSE(result->report.stripped_tokens.empty());
    EXPECT_EQ(result->report.stripped_tokens.front(), c.token);
    if (c.flag) {
      EXPECT_TRUE(result->report.*c.flag);
    }
    EXPECT_FALSE(result->report.is_clean);
    EXPECT_NE(result->report.pre_sha256, result->report.post_sha256);
  }
}

TEST(Sanitize, TokensFollowedByOtherBytesStay) {
  for (std::string body : {"/JavaScriptX ", "/JSa ", "/AA]", "/AA)", "/AA\f"}) {
    auto result = inspect_and_sanitize_pdf(pdf(body));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bytes, pdf(body)) << body;
    EXPECT_TRUE(result->report.is_clean) << body;
  }
  auto three = inspect_and_sanitize_pdf(pdf("/JS /JS /JS "));
  EXPECT_EQ(three->report.stripped_tokens, std::vector<std::string>{"JS (3x)"});
}

TEST(Sanitize, RisksItCannotRemove) {
  auto result = inspect_and_sanitize_pdf(
      pdf("/OCProperties /EmbeddedFiles /Subtype /Widget /Subtype/Widget /Subtype /Widget /AP "
          "/AP\n%%EOF %%EOF %%EOF"));
  ASSERT_TRUE(result);
  const auto& r = result->report;
  EXPECT_TRUE(r.has_ocg_layers);
  EXPECT_TRUE(r.has_embedded_files);
  EXPECT_EQ(r.missing_ap_widgets, 2u);
  EXPECT_EQ(r.revision_count, 3u);
  ASSERT_EQ(r.shadow_risks.size(), 4u);
  EXPECT_EQ(r.shadow_risks[2],
            "2 űrlapmezőnél hiányzik az explicit /AP megjelenési stream (WYSIWYS figyelmeztetés).");
  EXPECT_EQ(r.shadow_risks[3],
            "Több inkrementális revízió észlelve (3x %%EOF) — ellenőrizd az eredeti állapotot.");
  EXPECT_EQ(r.pre_sha256, r.post_sha256);
  EXPECT_FALSE(r.is_clean);
  auto two = inspect_and_sanitize_pdf(pdf("%%EOF %%EOF"));
  EXPECT_EQ(two->report.revision_count, 2u);
  EXPECT_TRUE(two->report.shadow_risks.empty());
}

TEST(Sanitize, FindSubslice) {
  EXPECT_EQ(find_subslice("abcabc", "ca"), 2u);
  EXPECT_FALSE(find_subslice("abc", ""));
  EXPECT_FALSE(find_subslice("ab", "abc"));
}

}  // namespace
}  // namespace varmello::sign
