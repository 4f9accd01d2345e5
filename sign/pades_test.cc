#include "sign/pades.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/outside_signed_pdf_test_support.h"

namespace varmello::sign {
namespace {

constexpr std::uint64_t kNow = 1'767'000'000'000;

struct Signer {
  GeneratedDigitalId id;
  std::string key() const {
    return std::string(reinterpret_cast<const char*>(id.pkcs8_der.data()), id.pkcs8_der.size());
  }
};

Signer make_signer(std::string name) {
  auto id = generate_local_digital_id({"", name, "Teszt Kft.", "a@example.com", 365, kNow});
  EXPECT_TRUE(id) << id.error().message();
  return Signer{std::move(*id)};
}

std::string sign_with(const Signer& signer, std::string_view document, DocMdpMode mode,
                      FinalSignature final_signature) {
  std::string key = signer.key();
  LocalSignRequest request;
  request.document = document;
  request.private_key_pkcs8 = key;
  request.certificate_pem = signer.id.cert_record.cert_pem;
  request.signer_name = signer.id.cert_record.common_name;
  request.level_label = "AdES";
  request.mode = mode;
  request.final_signature = final_signature;
  request.now_ms = kNow;
  auto signed_pdf = sign_pdf_bytes_local(request);
  EXPECT_TRUE(signed_pdf) << signed_pdf.error().message();
  return signed_pdf ? *signed_pdf : std::string();
}

base::ProcessOutput run(std::string program, std::vector<std::string> args) {
  auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
  EXPECT_TRUE(output) << output.error().message();
  return output ? *output : base::ProcessOutput{};
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class PadesTest : public base::testing::SandboxedTest {
 protected:
  std::filesystem::path write(std::string_view name, std::string_view bytes) {
    auto path = root() / name;
    EXPECT_TRUE(base::write_file(path, bytes));
    return path;
  }
  std::string read(const std::filesystem::path& path) {
    auto bytes = base::read_file(path);
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? *bytes : std::string();
  }

  // The source documents: ours, one rewritten by cairo (classic cross-reference table), one
  // rewritten by qpdf with object streams (cross-reference stream) and a linearised one (two
  // cross-reference sections, the first at the start of the file).
  std::vector<std::pair<std::string, std::string>> sources() {
    std::string minimal = build_minimal_pdf("Szerződés", {"Első sor", "Második sor"});
    auto minimal_path = write("minimal.pdf", minimal);
    auto cairo_path = root() / "cairo.pdf";
    EXPECT_TRUE(run("pdftocairo", {"-pdf", minimal_path.string(), cairo_path.string()}).success());
    auto streams_path = root() / "streams.pdf";
    EXPECT_TRUE(
        run("qpdf", {"--object-streams=generate", minimal_path.string(), streams_path.string()})
            .success());
    auto linearized_path = root() / "linearized.pdf";
    EXPECT_TRUE(
        run("qpdf", {"--linearize", cairo_path.string(), linearized_path.string()}).success());
    return {{"minimal", minimal},
            {"cairo", read(cairo_path)},
            {"streams", read(streams_path)},
            {"linearized", read(linearized_path)}};
  }

  void expect_cms_verifies(const std::string& pdf, const VerifiedSignatureItem& item) {
    std::string content = pdf.substr(item.byte_range[0], item.byte_range[1]) +
                          pdf.substr(item.byte_range[2], item.byte_range[3]);
    std::size_t open = item.byte_range[1];
    std::string hex = pdf.substr(open + 1, item.byte_range[2] - open - 2);
    std::string cms;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      cms += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    auto content_path = write("content.bin", content);
    auto cms_path = write("cms.der", cms);  // openssl reads one DER element; zeros after it stay
    auto output =
        run("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", cms_path.string(),
                        "-content", content_path.string(), "-noverify", "-out", "/dev/null"});
    EXPECT_TRUE(output.success()) << output.stderr_text;
    // PAdES baseline B-B: no signingTime attribute, an ESS signing-certificate-v2 attribute.
    auto dump =
        run("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", cms_path.string()});
    EXPECT_EQ(dump.stdout_text.find("signingTime"), std::string::npos);
    EXPECT_NE(dump.stdout_text.find("id-smime-aa-signingCertificateV2"), std::string::npos)
        << dump.stdout_text;
  }
};

TEST_F(PadesTest, TwoSignersAreSeenByPdfsigQpdfAndOpenssl) {
  Signer alice = make_signer("Alice Signer");
  Signer bob = make_signer("Bob Signer");
  for (const auto& [name, source] : sources()) {
    SCOPED_TRACE(name);
    std::string once = sign_with(alice, source, DocMdpMode::lock_on_final, FinalSignature::no);
    std::string twice = sign_with(bob, once, DocMdpMode::lock_on_final, FinalSignature::yes);
    ASSERT_FALSE(twice.empty());
    EXPECT_TRUE(twice.starts_with(once)) << "earlier bytes changed";
    auto path = write(name + "-signed.pdf", twice);

    auto pdfsig = run("pdfsig", {path.string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), 2u) << pdfsig.stdout_text;
    EXPECT_NE(pdfsig.stdout_text.find("Alice Signer"), std::string::npos);
    EXPECT_NE(pdfsig.stdout_text.find("Bob Signer"), std::string::npos);
    auto check = run("qpdf", {"--check", path.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;

    auto report = verify_pdf_signatures(twice);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->signature_count, 2u);
    EXPECT_TRUE(report->valid_all);
    EXPECT_TRUE(report->intact);
    ASSERT_EQ(report->integrity_notes.size(), 1u);
    EXPECT_NE(report->integrity_notes[0].find("a later signature covers them"), std::string::npos);
    EXPECT_EQ(report->post_signature_bytes, 0u);
    EXPECT_EQ(report->signatures[0].signer_cn, "Alice Signer");
    EXPECT_EQ(report->signatures[1].signer_cn, "Bob Signer");
    EXPECT_EQ(report->signatures[0].doc_mdp_permission, 2);
    EXPECT_EQ(report->signatures[1].doc_mdp_permission, 1);
    EXPECT_FALSE(report->signatures[0].byte_range_covers_eof);
    EXPECT_TRUE(report->signatures[1].byte_range_covers_eof);
    for (const auto& item : report->signatures) expect_cms_verifies(twice, item);

    // One changed byte inside the covered range breaks both signatures for both readers.
    std::string tampered = twice;
    tampered[10] ^= 0x01;  // inside the header's binary comment: the file still parses
    auto broken = verify_pdf_signatures(tampered);
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->valid_all);
    EXPECT_FALSE(broken->signatures[1].digest_matches);
    EXPECT_TRUE(broken->signatures[1].signature_valid);
    auto tampered_path = write(name + "-tampered.pdf", tampered);
    auto pdfsig_broken = run("pdfsig", {tampered_path.string()});
    EXPECT_EQ(count_of(pdfsig_broken.stdout_text, "Signature is Valid."), 0u)
        << pdfsig_broken.stdout_text;
  }
}

// The field each signature writes carries the name the verification report gives it, and pdfsig
// reads the same name from the file.
TEST_F(PadesTest, WrittenFieldNamesAreTheReportsNames) {
  Signer alice = make_signer("Alice Signer");
  Signer bob = make_signer("Bob Signer");
  for (const auto& [name, source] : sources()) {
    SCOPED_TRACE(name);
    std::string once = sign_with(alice, source, DocMdpMode::unlocked, FinalSignature::no);
    std::string twice = sign_with(bob, once, DocMdpMode::unlocked, FinalSignature::yes);
    ASSERT_FALSE(twice.empty());
    std::vector<std::string> written;
    constexpr std::string_view kField = "/FT /Sig /T (";
    for (std::size_t at = twice.find(kField); at != std::string::npos;
         at = twice.find(kField, at + 1)) {
      const std::size_t start = at + kField.size();
      written.push_back(twice.substr(start, twice.find(')', start) - start));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"Signature_1", "Signature_2"}));
    auto report = verify_pdf_signatures(twice);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->signatures.size(), 2u);
    EXPECT_EQ(report->signatures[0].field_name, written[0]);
    EXPECT_EQ(report->signatures[1].field_name, written[1]);
    auto path = write(name + "-named.pdf", twice);
    auto pdfsig = run("pdfsig", {path.string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature Field Name: Signature_1\n"), 1u)
        << pdfsig.stdout_text;
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature Field Name: Signature_2\n"), 1u)
        << pdfsig.stdout_text;
    auto check = run("qpdf", {"--check", path.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  }
}

TEST_F(PadesTest, SignedLayoutAndAppendedBytes) {
  Signer alice = make_signer("Ádám (Teszt)");
  std::string minimal = build_minimal_pdf("T", {});
  std::string signed_pdf = sign_with(alice, minimal, DocMdpMode::unlocked, FinalSignature::yes);
  EXPECT_NE(signed_pdf.find("11 0 obj\n<< /Type /Sig"), std::string::npos);
  EXPECT_NE(signed_pdf.find("/Name (Adam \\(Teszt\\))"), std::string::npos);
  EXPECT_EQ(signed_pdf.find("/Reference"), std::string::npos);
  EXPECT_NE(signed_pdf.find(fmt::format("/Size 14 /Root 1 0 R /Prev {}", minimal.find("xref"))),
            std::string::npos);
  EXPECT_NE(signed_pdf.find("/AcroForm << /Fields [13 0 R] /SigFlags 3 >>"), std::string::npos);
  EXPECT_NE(signed_pdf.find("/Annots [13 0 R]"), std::string::npos);

  auto report = verify_pdf_signatures(signed_pdf + "appended\n");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  const auto& item = report->signatures[0];
  EXPECT_EQ(item.byte_range[2] - item.byte_range[1], 8194u);
  EXPECT_FALSE(item.doc_mdp_permission.has_value());
  EXPECT_EQ(item.signer_cn, "Ádám (Teszt)");
  EXPECT_TRUE(report->valid_all);
  EXPECT_FALSE(report->intact);
  EXPECT_EQ(report->post_signature_bytes, 9u);
  EXPECT_FALSE(item.byte_range_covers_eof);
  for (std::string_view word : {"legally valid", "trusted", "jogilag"}) {
    EXPECT_EQ(base::json::to_json(*report).find(word), std::string::npos) << word;
  }
}

using testing::with_incremental_update;

TEST_F(PadesTest, ChangesAfterSigningAreReported) {
  Signer alice = make_signer("Alice Signer");
  std::string minimal = build_minimal_pdf("T", {"x"});
  struct Case {
    std::string name;
    DocMdpMode mode;
    bool valid_all;
  };
  for (const auto& c : std::vector<Case>{{"no-changes-allowed", DocMdpMode::lock_strict, false},
                                         {"unlocked", DocMdpMode::unlocked, true}}) {
    SCOPED_TRACE(c.name);
    std::string signed_pdf = sign_with(alice, minimal, c.mode, FinalSignature::no);
    auto whole = verify_pdf_signatures(signed_pdf);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->intact);
    EXPECT_TRUE(whole->integrity_notes.empty());
    EXPECT_TRUE(whole->signatures[0].covers_whole_file);
    EXPECT_FALSE(whole->signatures[0].changed_after);

    std::string changed = with_incremental_update(signed_pdf);
    auto path = write(c.name + ".pdf", changed);
    auto pdfsig = run("pdfsig", {path.string()});
    EXPECT_NE(pdfsig.stdout_text.find("Not total document signed"), std::string::npos)
        << pdfsig.stdout_text;
    auto report = verify_pdf_signatures(changed);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->signature_count, 1u);
    const auto& item = report->signatures[0];
    EXPECT_TRUE(item.digest_matches);
    EXPECT_TRUE(item.signature_valid);
    EXPECT_FALSE(item.covers_whole_file);
    EXPECT_TRUE(item.changed_after);
    EXPECT_EQ(report->valid_all, c.valid_all);
    EXPECT_FALSE(report->intact);
    EXPECT_GT(report->post_signature_bytes, 0u);
    ASSERT_FALSE(report->integrity_notes.empty());
    EXPECT_NE(report->integrity_notes.back().find("not signed as a whole"), std::string::npos);
    if (!c.valid_all) {
      EXPECT_NE(report->integrity_notes.front().find("DocMDP P=1"), std::string::npos);
    }
  }
}

TEST_F(PadesTest, SignsTheSanitisedCopyAndRefusesAnotherCurve) {
  Signer alice = make_signer("A");
  std::string minimal = build_minimal_pdf("T", {});
  std::string with_script = minimal;
  with_script.replace(with_script.find("/Type /Catalog"), 14, "/JavaScript /x");
  std::string signed_pdf =
      sign_with(alice, with_script, DocMdpMode::lock_strict, FinalSignature::no);
  EXPECT_EQ(signed_pdf.find("/JavaScript "), std::string::npos);
  EXPECT_NE(signed_pdf.find("/QvNoScript "), std::string::npos);

  auto report = verify_pdf_signatures(minimal);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->signature_count, 0u);
  EXPECT_FALSE(report->valid_all);
  EXPECT_FALSE(verify_pdf_signatures("not a pdf"));

  // A P-384 key is refused with the key text.
  auto output = run("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt",
                                "ec_paramgen_curve:P-384", "-outform", "DER"});
  LocalSignRequest request;
  request.document = minimal;
  request.private_key_pkcs8 = output.stdout_text;
  request.certificate_pem = alice.id.cert_record.cert_pem;
  request.now_ms = kNow;
  auto refused = sign_pdf_bytes_local(request);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Nem tölthető be az ECDSA P-256 PKCS#8 kulcs"));
}

TEST_F(PadesTest, BrokenCrossReferenceIsRefusedAndEncryptionRefused) {
  Signer alice = make_signer("Alice Signer");
  std::string minimal = build_minimal_pdf("T", {"x"});
  // startxref pointing into the page dictionary instead of the table, and a table whose
  // catalog offset is off by one line: readers only guess at such files, so they are not
  // signed (the signature would seal the guess).
  std::string wrong_start = minimal;
  wrong_start.replace(wrong_start.rfind("startxref\n") + 10, 3, "130");
  std::string wrong_offset = minimal;
  wrong_offset.replace(wrong_offset.find("0000000015 00000 n"), 10, "0000000016");
  std::string key_bytes = alice.key();
  for (const auto& broken : {wrong_start, wrong_offset}) {
    LocalSignRequest request{broken,
                             key_bytes,
                             alice.id.cert_record.cert_pem,
                             "A",
                             "AdES",
                             DocMdpMode::lock_on_final,
                             FinalSignature::yes,
                             kNow};
    auto refused = sign_pdf_bytes_local(request);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("A PDF szerkezete sérült, nem írható alá"))
        << refused.error().message();
    auto path = write("broken.pdf", broken);
    EXPECT_NE(run("qpdf", {"--check", path.string()}).exit_code, 0);
  }

  std::string encrypted = minimal;
  encrypted.replace(encrypted.find("/Size 6 /Root 1 0 R"), 19,
                    "/Size 6 /Root 1 0 R /Encrypt 9 0 R");
  std::string key = alice.key();
  LocalSignRequest request{
      encrypted,           key, alice.id.cert_record.cert_pem, "A", "AdES", DocMdpMode::unlocked,
      FinalSignature::yes, kNow};
  auto refused = sign_pdf_bytes_local(request);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Titkosított PDF nem írható alá"));
}

}  // namespace
}  // namespace varmello::sign
