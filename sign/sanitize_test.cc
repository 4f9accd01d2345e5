#include "sign/sanitize.h"

#include <gtest/gtest.h>

#include <tuple>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/digital_id.h"
#include "sign/outside_signed_pdf_test_support.h"
#include "sign/pades.h"
#include "sign/signed_bytes.h"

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
      // A reader ends a name at any white space and at a comment: the key still acts.
      {"<< /S /JavaScript\f/JS\f(app.alert(1)) >>", "<< /S /QvNoScript\f/NO\f(app.alert(1)) >>",
       "JavaScript (1x)", &PdfSanitizeReport::has_javascript},
      {"<< /JS%note\n(app.alert(1)) >>", "<< /NO%note\n(app.alert(1)) >>", "JS (1x)",
       &PdfSanitizeReport::has_javascript},
      {std::string("<< /OpenAction\0[3 0 R] >>", 25), std::string("<< /QvNoAction\0[3 0 R] >>", 25),
       "OpenAction (1x)", &PdfSanitizeReport::has_open_action},
      {"<< /AA\f<< >> >>", "<< /NA\f<< >> >>", "AA (1x)", &PdfSanitizeReport::has_aa},
      // A reader decodes "#" escapes: "/J#53" is "/JS". The name is overwritten with letters of
      // its own length.
      {"<< /S /J#61vaScript /J#53 (app.alert(1)) >>", "<< /S /QvNoEscapedN /QvNo (app.alert(1)) >>",
       "JavaScript (1x)", &PdfSanitizeReport::has_javascript},
      {"<< /#4f#70enAction[3 0 R] >>", "<< /QvNoEscapedNam[3 0 R] >>", "OpenAction (1x)",
       &PdfSanitizeReport::has_open_action},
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
  for (std::string body :
       {"/JavaScriptX ", "/JSa ", "/AA]", "/AA)", "/J#53x ", "/J#5 ", "/J#53)"}) {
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

// The bytes signatures cover are the union of their ranges: overlapping and touching parts
// are one, the bytes between parts are no one's, and a change outside every part keeps them.
TEST(SignedBytes, CoveredBytesAreTheUnionOfTheRanges) {
  SignedBytes covered;
  covered.add({10, 10, 30, 5});  // [10, 20) and [30, 35)
  covered.add({15, 10, 40, 0});  // [15, 25): one part [10, 25) with the first
  covered.add({25, 5, 50, 10});  // [25, 30) touches both: [10, 35); and [50, 60)
  const std::vector<std::tuple<std::size_t, std::size_t, bool>> cases = {
      {0, 10, false}, {9, 2, true},  {24, 2, true},  {34, 1, true},  {35, 15, false},
      {49, 2, true},  {59, 1, true}, {60, 5, false}, {0, 100, true}, {5, 5, false},
  };
  for (const auto& [offset, length, expected] : cases) {
    SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
    EXPECT_EQ(covered.touches(offset, length), expected);
  }
  const std::string original(100, 'a');
  std::string outside = original;
  outside[40] = outside[5] = outside[99] = 'b';
  std::string inside = original;
  inside[22] = 'b';
  EXPECT_TRUE(covered.kept_in(original, outside));
  EXPECT_FALSE(covered.kept_in(original, inside));
  EXPECT_FALSE(covered.kept_in(original, original.substr(0, 55)));
}

// A file may name as many byte ranges and active names as its size allows. Each name was
// checked against every range, and keeping the signed bytes compared every range's bytes,
// however often the same bytes were named: time of the square of the file's size (a few
// megabytes held a thread of the service for minutes, these two files for hours). One look-up
// per name, and each signed byte compared once, now.
TEST(SignedBytes, ManyRangesAndActiveNamesAreCheckedInOnePass) {
  std::string body;
  for (int i = 0; i < 1'000'000; ++i) body += "/ByteRange [0 9 10 1] /JS 1\n";
  const std::string file = pdf(body);
  auto scan = scan_pdf(file);
  ASSERT_TRUE(scan) << scan.error().message();
  EXPECT_EQ(scan->hits.size(), 1'000'000u);
  EXPECT_TRUE(scan->signed_hits.empty());

  std::string whole = pdf("");
  const std::string range = "/ByteRange [0 10 11 12000000]\n";
  while (whole.size() < 12'000'020) whole += range;
  const SignedBytes covered = signed_bytes_of(whole);
  EXPECT_TRUE(covered.kept_in(whole, whole));
  EXPECT_TRUE(covered.touches(20, 1));
}

class SanitizeSignedTest : public base::testing::SandboxedTest {
 protected:
  base::ProcessOutput run(std::string program, std::vector<std::string> args) {
    auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
    EXPECT_TRUE(output) << output.error().message();
    return output ? *output : base::ProcessOutput{};
  }
  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    auto path = root() / name;
    EXPECT_TRUE(base::write_file(path, bytes));
    return path;
  }
  std::size_t valid_signatures(const std::filesystem::path& path) {
    const std::string text = run("pdfsig", {path.string()}).stdout_text;
    std::size_t count = 0;
    for (std::size_t at = text.find("Signature is Valid."); at != std::string::npos;
         at = text.find("Signature is Valid.", at + 1)) {
      ++count;
    }
    EXPECT_EQ(text.find("Digest Mismatch"), std::string::npos) << text;
    return count;
  }
};

// Active content inside bytes a signature made elsewhere covers: those bytes never change; new
// versions of the objects holding it go into an incremental update that readers use, so the
// signature stays valid, the file stays sound, and a second pass finds nothing more to do.
TEST_F(SanitizeSignedTest, SignedBytesAreNeverOverwritten) {
  struct Case {
    std::string name;
    testing::OutsidePdfOptions options;
    std::vector<int> rewritten;  // objects whose version in force must hold no active name
    bool PdfSanitizeReport::*flag;
  };
  const std::vector<Case> cases = {
      {"open-action",
       {.catalog_extra = "/OpenAction 6 0 R",
        .extra_objects = {"<< /Type /Action /S /JavaScript /JS (app.alert\\(1\\);) >>"}},
       {1, 6},
       &PdfSanitizeReport::has_open_action},
      {"additional-actions",
       {.catalog_extra = "/AA << /WC 6 0 R >>", .extra_objects = {"<< /S /Launch /F (run.sh) >>"}},
       {1, 6},
       &PdfSanitizeReport::has_launch},
      {"stream",
       {.extra_objects = {"<< /Length 7 >>\nstream\n/JS (x)\nendstream"}},
       {6},
       &PdfSanitizeReport::has_javascript},
      {"escaped-names",
       {.catalog_extra = "/OpenAction 6 0 R",
        .extra_objects = {"<< /Type /Action /S /J#61vaScript /J#53 (app.alert\\(1\\);) >>"}},
       {1, 6},
       &PdfSanitizeReport::has_javascript},
  };
  const auto id = generate_local_digital_id({"", "Vera", "", "", 30, 1'767'000'000'000});
  ASSERT_TRUE(id);
  const std::string key(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outside = testing::sign_with_openssl(testing::unsigned_field_pdf(c.options), root());
    ASSERT_TRUE(outside) << outside.error().message();
    ASSERT_EQ(valid_signatures(write(c.name + "-outside.pdf", *outside)), 1u);

    auto sanitized = inspect_and_sanitize_pdf(*outside);
    ASSERT_TRUE(sanitized) << sanitized.error().message();
    EXPECT_TRUE(sanitized->bytes.starts_with(*outside)) << "signed bytes were overwritten";
    EXPECT_GT(sanitized->bytes.size(), outside->size());
    EXPECT_TRUE(sanitized->report.*c.flag);
    EXPECT_FALSE(sanitized->report.is_clean);
    ASSERT_FALSE(sanitized->report.shadow_risks.empty());
    EXPECT_NE(sanitized->report.shadow_risks.back().find("existing signature covers"),
              std::string::npos);
    const auto path = write(c.name + "-sanitized.pdf", sanitized->bytes);
    EXPECT_EQ(valid_signatures(path), 1u);
    auto check = run("qpdf", {"--check", path.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
    for (int object : c.rewritten) {
      auto shown = run(
          "qpdf", {"--show-object=" + std::to_string(object), "--raw-stream-data", path.string()});
      for (std::string_view name :
           {"/OpenAction", "/AA", "/JavaScript", "/JS", "/Launch", "/J#61vaScript", "/J#53"}) {
        EXPECT_EQ(shown.stdout_text.find(std::string(name) + " "), std::string::npos)
            << object << ": " << shown.stdout_text;
      }
    }

    auto again = inspect_and_sanitize_pdf(sanitized->bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, sanitized->bytes) << "the second pass wrote another update";
    ASSERT_FALSE(again->report.shadow_risks.empty());
    EXPECT_NE(again->report.shadow_risks.back().find("no longer in force"), std::string::npos)
        << again->report.shadow_risks.back();

    // Signing the file as it came (the signer neutralises first) keeps both signatures valid.
    LocalSignRequest request{*outside,
                             key,
                             id->cert_record.cert_pem,
                             "Vera",
                             "AdES",
                             DocMdpMode::lock_on_final,
                             FinalSignature::yes,
                             1'767'000'000'000};
    auto signed_pdf = sign_pdf_bytes_local(request);
    ASSERT_TRUE(signed_pdf) << signed_pdf.error().message();
    EXPECT_TRUE(signed_pdf->starts_with(*outside));
    const auto signed_path = write(c.name + "-signed.pdf", *signed_pdf);
    EXPECT_EQ(valid_signatures(signed_path), 2u);
    EXPECT_EQ(run("qpdf", {"--check", signed_path.string()}).exit_code, 0);
    auto report = verify_pdf_signatures(*signed_pdf);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->valid_all);
    EXPECT_EQ(report->signature_count, 2u);
  }
}

// When the file's structure does not read whole, an update cannot be built soundly on it: a
// signed file with active content in its signed bytes is refused; an unsigned one is still
// rewritten in place.
TEST_F(SanitizeSignedTest, SignedActiveContentOfADamagedFileIsRefused) {
  auto outside = testing::sign_with_openssl(
      testing::unsigned_field_pdf({.catalog_extra = "/OpenAction << /S /JavaScript /JS (x) >>"}),
      root());
  ASSERT_TRUE(outside) << outside.error().message();
  // startxref pointing into the signature's /Contents, written with as many digits, so that the
  // byte range still fits the file.
  std::string damaged = *outside;
  const std::size_t number = damaged.rfind("startxref\n") + 10;
  const std::size_t digits = damaged.find('\n', number) - number;
  damaged.replace(number, digits, std::string(digits, '1'));
  auto refused = inspect_and_sanitize_pdf(damaged);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with(
      "A PDF egy meglévő aláírás által lefedett részében aktív tartalom van"))
      << refused.error().message();

  std::string unsigned_damaged =
      testing::unsigned_field_pdf({.catalog_extra = "/OpenAction << /S /JavaScript /JS (x) >>"});
  unsigned_damaged.replace(unsigned_damaged.rfind("startxref\n") + 10, 3, "9\n\n");
  auto rewritten = inspect_and_sanitize_pdf(unsigned_damaged);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_EQ(rewritten->bytes.size(), unsigned_damaged.size());
  EXPECT_EQ(rewritten->bytes.find("/OpenAction"), std::string::npos);
}

}  // namespace
}  // namespace varmello::sign
