#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/outside_signed_pdf_test_support.h"
#include "sign/pades.h"

namespace varmello::sign {
namespace {

constexpr std::uint64_t kNow = 1'767'000'000'000;

// Signed once; by default as the one signature an envelope waits for, which certifies with
// no change allowed.
std::string signed_minimal(DocMdpMode mode = DocMdpMode::lock_strict,
                           FinalSignature final_signature = FinalSignature::yes) {
  auto id = generate_local_digital_id({"", "Vera", "", "", 30, kNow});
  EXPECT_TRUE(id);
  std::string key(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size());
  std::string document = build_minimal_pdf("T", {"line"});
  LocalSignRequest request{document, key,  id->cert_record.cert_pem, "Vera",
                           "AdES",   mode, final_signature,          kNow};
  auto signed_pdf = sign_pdf_bytes_local(request);
  EXPECT_TRUE(signed_pdf) << signed_pdf.error().message();
  return *signed_pdf;
}

// A signature dictionary of our own making placed after `document`, its /Contents given.
std::string with_signature_dictionary(std::string document, std::string_view contents,
                                      std::string_view before = "") {
  std::string dict = fmt::format(
      "99 0 obj\n<< {}/Type /Sig /ByteRange [0 10 20 5] /Contents <{}> >>\n", before, contents);
  return document + dict;
}

TEST(PadesVerify, OneSignatureOfOurOwn) {
  std::string pdf = signed_minimal();
  auto report = verify_pdf_signatures(pdf);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  const auto& item = report->signatures[0];
  EXPECT_EQ(item.field_name, "Signature_1");
  EXPECT_EQ(item.doc_mdp_permission, 1);
  EXPECT_FALSE(item.has_timestamp_token);
  EXPECT_TRUE(item.self_signed_hint);
  EXPECT_TRUE(item.notes.empty());
  EXPECT_EQ(item.byte_range[0], 0u);
  EXPECT_EQ(item.byte_range[0] + item.byte_range[1] + 8194 + item.byte_range[3], pdf.size());
  EXPECT_EQ(pdf[item.byte_range[1]], '<');
  EXPECT_EQ(report->document_sha256, report->sanitize_report.pre_sha256);
  EXPECT_EQ(report->checks_made, kVerifyChecksMade);
  EXPECT_NE(pdf.find("/Perms << /DocMDP 11 0 R >>"), std::string::npos);
}

TEST(PadesVerify, WhiteSpaceInsideTheHexStringIsIgnored) {
  std::string pdf = signed_minimal();
  // The reserved digits end in zeros after the CMS object; two of them become a line break and
  // a space (the hexadecimal string is not covered by the digest).
  std::size_t close = pdf.find("> >>\nendobj", pdf.find("/Type /Sig"));
  ASSERT_EQ(pdf.substr(close - 4, 4), "0000");
  pdf.replace(close - 4, 2, "\n ");
  auto report = verify_pdf_signatures(pdf);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  EXPECT_TRUE(report->valid_all);
}

TEST(PadesVerify, MalformedSignaturesGiveNotesOrNothing) {
  std::string base = build_minimal_pdf("T", {});
  struct Case {
    std::string pdf;
    std::size_t items;
    std::string note;
  };
  const std::vector<Case> cases = {
      // Odd number of digits: nothing decodes.
      {with_signature_dictionary(base, "30820"), 1,
       "CMS feldolgozási figyelmeztetés: Csonka DER elem"},
      // Digits that are no CMS object.
      {with_signature_dictionary(base, "3003020101"), 1,
       "CMS feldolgozási figyelmeztetés: Hiányos CMS ContentInfo"},
      // The unpatched placeholder: its first part does not end before the second starts.
      {base + "<< /ByteRange [0 0000000000 0000000000 0000000000] /Contents <00> >>\n", 0, ""},
      // A range outside the file.
      {base + "<< /ByteRange [0 10 20 999999] /Contents <00> >>\n", 0, ""},
      // Three numbers only.
      {base + "<< /ByteRange [0 10 20] /Contents <00> >>\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf.substr(base.size()));
    auto report = verify_pdf_signatures(c.pdf);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->signature_count, c.items);
    EXPECT_FALSE(report->valid_all);
    if (c.items == 0) continue;
    const auto& item = report->signatures[0];
    ASSERT_EQ(item.notes.size(), 1u);
    EXPECT_EQ(item.notes[0], c.note);
    EXPECT_EQ(item.signer_cn, "Ismeretlen");
    EXPECT_TRUE(item.cert_fingerprint_sha256.empty());
    EXPECT_FALSE(item.digest_matches);
  }
}

TEST(PadesVerify, PageContentsBeforeTheRangeIsPassedOver) {
  std::string pdf = signed_minimal();
  // A page dictionary's "/Contents 5 0 R" just before the signature dictionary does not hide
  // the signature's own hexadecimal /Contents.
  std::size_t sig = pdf.find("11 0 obj");
  std::string moved = pdf.substr(0, sig) + "% /Contents 5 0 R\n" + pdf.substr(sig);
  auto report = verify_pdf_signatures(moved);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  EXPECT_TRUE(report->signatures[0].notes.empty());
  EXPECT_TRUE(report->signatures[0].signature_valid);
  EXPECT_FALSE(report->signatures[0].digest_matches);  // the inserted bytes are not covered
}

TEST(PadesVerify, ContentsWrittenBeforeTheRangeIsFoundThroughTheGap) {
  // Some writers put /Contents (8 KiB of digits) before /ByteRange: the range's gap names it.
  std::string pdf = signed_minimal(DocMdpMode::unlocked);
  std::size_t dict = pdf.find("<< /Type /Sig");
  std::size_t range = pdf.find("/ByteRange", dict);
  std::size_t contents = pdf.find("/Contents <", dict);
  std::size_t close = pdf.find('>', contents);
  std::string range_text = pdf.substr(range, 47);
  std::string contents_text = pdf.substr(contents, close + 1 - contents);
  // Rebuild the dictionary with the two entries swapped and re-point the byte range.
  std::string head = pdf.substr(0, range);
  std::string tail = pdf.substr(close + 1);
  std::string swapped_gap_start = head + contents_text.substr(0, 10);
  std::uint64_t a = swapped_gap_start.size();
  std::uint64_t b = a + contents_text.size() - 10;
  std::string rebuilt = head + contents_text + " " + range_text + tail;
  std::string new_range = fmt::format("/ByteRange [0 {} {} {}]", a, b, rebuilt.size() - b);
  new_range.resize(47, ' ');
  rebuilt.replace(rebuilt.find(range_text), 47, new_range);
  auto report = verify_pdf_signatures(rebuilt);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  EXPECT_TRUE(report->signatures[0].notes.empty());
  EXPECT_TRUE(report->signatures[0].signature_valid);
  EXPECT_FALSE(report->signatures[0].digest_matches);  // the covered bytes changed
}

// A file made of a signed document, unsigned bytes and a second copy of the document, with a
// byte range of its own among the unsigned bytes that points at the copy: the digest and the
// signature check out, but the range leaves out more than its signature value (the start of the
// file, or the unsigned bytes inside its gap), so the document is not signed as a whole.
TEST(PadesVerify, ARangeLeavingOutMoreThanItsValueIsNotValid) {
  const std::string signed_pdf = signed_minimal(DocMdpMode::unlocked);
  auto original = verify_pdf_signatures(signed_pdf);
  ASSERT_TRUE(original);
  ASSERT_TRUE(original->valid_all);
  ASSERT_TRUE(original->intact);
  const auto& range = original->signatures[0].byte_range;
  const std::uint64_t m = range[1], b = range[2], n = range[3];
  const std::string value = signed_pdf.substr(m + 1, b - m - 2);
  // The unsigned part is written with numbers of a fixed width, so its length is known first.
  auto forge = [&](auto dictionary) {
    const std::uint64_t x = signed_pdf.size() + dictionary(0).size();
    return signed_pdf + dictionary(x) + signed_pdf;
  };
  struct Case {
    std::string name;
    std::string pdf;
  };
  const std::vector<Case> cases = {
      {"starts after the file's start", forge([&](std::uint64_t x) {
         return fmt::format("%FORGED /ByteRange [{:012} {:012} {:012} {:012}]\n", x, m, x + b, n);
       })},
      {"its gap holds more than the value", forge([&](std::uint64_t x) {
         return fmt::format("%FORGED /ByteRange [0 {:012} {:012} {:012}] /Contents <{}>\n", m,
                            x + b, n, value);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = verify_pdf_signatures(c.pdf);
    ASSERT_TRUE(report);
    // Only the forged range ends at the end of the file.
    const auto forged = std::ranges::find_if(
        report->signatures, [](const auto& item) { return item.byte_range_covers_eof; });
    ASSERT_NE(forged, report->signatures.end());
    const auto& item = *forged;
    EXPECT_TRUE(item.digest_matches);
    EXPECT_TRUE(item.signature_valid);
    EXPECT_FALSE(item.covers_whole_file);
    EXPECT_FALSE(report->valid_all);
    EXPECT_FALSE(report->intact);
    EXPECT_FALSE(report->integrity_notes.empty());
  }
}

TEST(PadesVerify, AWidgetPageReferenceIsNoPermission) {
  std::string base = build_minimal_pdf("T", {});
  std::string pdf = base + "<< /Type /Annot /P 3 0 R >>\n" +
                    "<< /ByteRange [0 10 20 5] /Contents <3003020101> >>\n";
  auto report = verify_pdf_signatures(pdf);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  EXPECT_FALSE(report->signatures[0].doc_mdp_permission.has_value());
}

// Damaged files (bytes changed, the file cut short) give an answer or an error, never a crash,
// from the verifier and from the signer's structure reader.
TEST(PadesVerify, DamagedFilesAreAnsweredNotCrashedOn) {
  std::string pdf = signed_minimal(DocMdpMode::lock_on_final, FinalSignature::no);
  auto id = generate_local_digital_id({"", "D", "", "", 30, kNow});
  ASSERT_TRUE(id);
  std::string key(reinterpret_cast<const char*>(id->pkcs8_der.data()), id->pkcs8_der.size());
  std::uint64_t state = 0x9E3779B97F4A7C15;
  auto next = [&] {
    state = state * 6364136223846793005 + 1442695040888963407;
    return state >> 33;
  };
  const std::string_view specials = "<>[]()/ 0R\nobjxref";
  for (int round = 0; round < 300; ++round) {
    std::string damaged = pdf;
    if (round % 10 == 9) {
      damaged.resize(8 + next() % (damaged.size() - 8));
    } else {
      for (int i = 0; i < 4; ++i) {
        damaged[8 + next() % (damaged.size() - 8)] = specials[next() % specials.size()];
      }
    }
    (void)verify_pdf_signatures(damaged);
    LocalSignRequest request{damaged,
                             key,
                             id->cert_record.cert_pem,
                             "D",
                             "AdES",
                             DocMdpMode::lock_on_final,
                             FinalSignature::yes,
                             kNow};
    (void)sign_pdf_bytes_local(request);
  }
}

class PadesForeignTest : public base::testing::SandboxedTest {
 protected:
  base::ProcessOutput run(std::string program, std::vector<std::string> args) {
    auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
    EXPECT_TRUE(output) << output.error().message();
    return output ? *output : base::ProcessOutput{};
  }

  std::string sign_with_openssl(const std::string& name, std::vector<std::string> key_args,
                                std::vector<std::string> sign_args) {
    auto pdf = testing::sign_with_openssl(testing::unsigned_field_pdf(), root(),
                                          {name, std::move(key_args), std::move(sign_args)});
    EXPECT_TRUE(pdf) << pdf.error().message();
    return pdf ? *pdf : std::string();
  }
};

// Signatures made elsewhere with keys other than P-256 are checked, not called broken.
TEST_F(PadesForeignTest, SignaturesOfOtherAlgorithmsAreChecked) {
  struct Case {
    std::string name;
    std::vector<std::string> key_args;
    std::vector<std::string> sign_args;
    bool pdfsig_checks;
  };
  const std::vector<Case> cases = {
      {"rsa-pkcs1", {"-newkey", "rsa:2048"}, {"-md", "sha256"}, true},
      {"rsa-sha512", {"-newkey", "rsa:2048"}, {"-md", "sha512"}, true},
      {"rsa-pss",
       {"-newkey", "rsa:2048"},
       {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"},
       false},
      {"ec-p384",
       {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"},
       {"-md", "sha384"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = sign_with_openssl(c.name, c.key_args, c.sign_args);
    auto path = root() / (c.name + ".pdf");
    ASSERT_TRUE(base::write_file(path, pdf));
    if (c.pdfsig_checks) {
      auto pdfsig = run("pdfsig", {path.string()});
      EXPECT_NE(pdfsig.stdout_text.find("Signature is Valid."), std::string::npos)
          << pdfsig.stdout_text;
    }
    auto report = verify_pdf_signatures(pdf);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->signature_count, 1u);
    const auto& item = report->signatures[0];
    EXPECT_TRUE(item.notes.empty()) << item.notes.front();
    EXPECT_EQ(item.signer_cn, "Outside Signer");
    EXPECT_TRUE(item.signature_checked);
    EXPECT_TRUE(item.digest_matches);
    EXPECT_TRUE(item.signature_valid);
    EXPECT_TRUE(report->valid_all);

    // The same file with one covered byte changed: checked, and broken.
    std::string tampered = pdf;
    tampered[pdf.find("/MediaBox [0 0 200") + 15] = '1';
    auto broken = verify_pdf_signatures(tampered);
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->signatures[0].digest_matches);
    EXPECT_TRUE(broken->signatures[0].signature_checked);
    EXPECT_FALSE(broken->valid_all);
  }
}

}  // namespace
}  // namespace varmello::sign
