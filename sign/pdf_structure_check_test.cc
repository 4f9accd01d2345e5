#include "sign/pdf_structure_check.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/pades.h"

namespace varmello::sign {
namespace {

constexpr std::uint64_t kNow = 1'767'000'000'000;
constexpr std::string_view kRefused = "A PDF szerkezete sérült, nem írható alá: ";

class PdfStructureCheckTest : public base::testing::SandboxedTest {
 protected:
  base::ProcessOutput run(std::string program, std::vector<std::string> args) {
    auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
    EXPECT_TRUE(output) << output.error().message();
    return output ? *output : base::ProcessOutput{};
  }
  std::string sign(std::string_view document) {
    auto id = generate_local_digital_id({"", "Vera", "", "", 30, kNow});
    EXPECT_TRUE(id);
    std::string key(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size());
    LocalSignRequest request{document,
                             key,
                             id->cert_record.cert_pem,
                             "Vera",
                             "AdES",
                             DocMdpMode::lock_on_final,
                             FinalSignature::yes,
                             kNow};
    auto signed_pdf = sign_pdf_bytes_local(request);
    return signed_pdf ? *signed_pdf : signed_pdf.error().message();
  }
};

TEST_F(PdfStructureCheckTest, DamagedFilesAreRefusedBeforeSigning) {
  // The good file: the minimal PDF rewritten by qpdf, its content stream compressed.
  auto plain = root() / "plain.pdf";
  ASSERT_TRUE(base::write_file(plain, build_minimal_pdf("Szerződés", {"Első sor", "Második"})));
  auto good_path = root() / "good.pdf";
  ASSERT_TRUE(
      run("qpdf", {"--object-streams=disable", plain.string(), good_path.string()}).success());
  std::string good = *base::read_file(good_path);
  ASSERT_NE(good.find("/FlateDecode"), std::string::npos);
  ASSERT_TRUE(check_pdf_structure_whole(good));
  std::string signed_good = sign(good);
  ASSERT_TRUE(signed_good.starts_with(good)) << signed_good;
  // A file this engine signed passes too (a second signature builds on it).
  EXPECT_TRUE(check_pdf_structure_whole(signed_good));
  EXPECT_TRUE(sign(signed_good).starts_with(signed_good));

  std::string truncated = good.substr(0, good.size() * 2 / 3);
  std::string wrong_startxref = good;
  std::size_t number = wrong_startxref.rfind("startxref\n") + 10;
  wrong_startxref.replace(number, wrong_startxref.find('\n', number) - number, "9");
  std::string garbled_stream = good;
  std::size_t data = garbled_stream.find("stream\n", garbled_stream.find("/FlateDecode")) + 7;
  garbled_stream.replace(data, 6, "garble");
  std::string truncated_update = signed_good.substr(0, good.size() + 300);

  struct Case {
    std::string name;
    std::string bytes;
    std::string_view reason;
    // qpdf reads the earlier revision of a file whose last update was cut short and says
    // nothing; the signer still refuses to append to half an update.
    bool qpdf_reports_damage = true;
  };
  const std::vector<Case> cases = {
      {"truncated", truncated, "csonka"},
      {"wrong-startxref", wrong_startxref, "startxref"},
      {"garbled-stream", garbled_stream, "tömörített adatfolyama sérült"},
      {"truncated-update", truncated_update, "csonka", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = root() / (c.name + ".pdf");
    ASSERT_TRUE(base::write_file(path, c.bytes));
    auto qpdf = run("qpdf", {"--check", path.string()});
    if (c.qpdf_reports_damage) {
      EXPECT_NE(qpdf.exit_code, 0) << qpdf.stdout_text;
    }
    auto checked = check_pdf_structure_whole(c.bytes);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().message().starts_with(kRefused)) << checked.error().message();
    EXPECT_NE(checked.error().message().find(c.reason), std::string::npos)
        << checked.error().message();
    EXPECT_EQ(sign(c.bytes), checked.error().message());
  }
}

}  // namespace
}  // namespace varmello::sign
