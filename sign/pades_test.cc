/*
 * Signs small PDFs with freshly generated local identities and checks the result both with the
 * project's own verifier and with outside tools: pdfsig, qpdf and openssl, which must be
 * installed, as must pdftocairo. A document usually travels as a string: it is built or rewritten
 * by a tool, passed through the signing helper once per signer, written into the sandbox directory
 * for the tools, and handed in memory to the verifier. Signing order matters, because a later
 * signature is appended to the output of the earlier one and the call that ends the sequence has
 * to be marked as final. The helpers record failures with EXPECT and return an empty value, so
 * tests assert on the result before they rely on it.
 */
#include "sign/pades.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/file_io.h"
#include "base/json.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sign/certification.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/outside_signed_pdf_test_support.h"
#include "sign/pdf_structure_check.h"

namespace varmello::sign {
namespace {

// One fixed instant in milliseconds, given both to the identity generator and to the signing
// requests. Certificate and signature therefore agree on the time whatever the machine's clock
// says.
constexpr std::uint64_t kNow = 1'767'000'000'000;

// Owns the generated identity for the length of a test. The key material stays as DER bytes and is
// turned into a string only when a request needs it.
struct Signer {
  GeneratedDigitalId id;
  // Builds a new string on every call, so callers keep the result in a named local instead of
  // pointing into a temporary. The size is passed explicitly because DER is binary and may contain
  // zero bytes, at which a plain C string would end.
  std::string key() const {
    return std::string(reinterpret_cast<const char*>(id.pkcs8_der.data()), id.pkcs8_der.size());
  }
};

// The name ends up as the certificate's common name, which tests later look for in pdfsig's output
// and in signer_cn. It may hold accents and parentheses, as the layout test uses.
Signer make_signer(std::string name) {
  auto id = generate_local_digital_id({"", name, "Teszt Kft.", "a@example.com", 365, kNow});
  EXPECT_TRUE(id) << id.error().message();
  return Signer{std::move(*id)};
}

// Takes the document as a view and returns the complete signed file, so calls can be chained by
// feeding one result into the next. A refusal is recorded as a test failure and comes back as an
// empty string. ASSERT macros cannot be used here because they need a function returning void.
// Tests that expect a refusal call sign_pdf_bytes_local directly instead.
std::string sign_with(const Signer& signer, std::string_view document, DocMdpMode mode,
                      FinalSignature final_signature) {
  // A named local, so that the key bytes are still there when the signing call below reads the
  // request.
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

// Fails the test only when the process gives no output object at all. A non-zero exit code is an
// ordinary result that callers check themselves, which the broken-file test depends on when it
// expects qpdf to complain.
base::ProcessOutput run(std::string program, std::vector<std::string> args) {
  auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
  EXPECT_TRUE(output) << output.error().message();
  return output ? *output : base::ProcessOutput{};
}

// Counts overlapping matches, since the search resumes one character after the last hit: "aa" in
// "aaa" gives 2. The needles used here cannot overlap themselves, so for them this is the plain
// number of occurrences.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Gives the tests a sandbox directory, root(), through which files are exchanged with the outside
// tools. Names are relative to it and a repeated name refers to the same file, so loops put the
// case or source name into the file name where results should stay apart.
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
    // The accented title and lines make the rewriting tools handle text beyond ASCII as well.
    std::string minimal = build_minimal_pdf("Szerződés", {"Első sor", "Második sor"});
    auto minimal_path = write("minimal.pdf", minimal);
    auto cairo_path = root() / "cairo.pdf";
    EXPECT_TRUE(run("pdftocairo", {"-pdf", minimal_path.string(), cairo_path.string()}).success());
    auto streams_path = root() / "streams.pdf";
    EXPECT_TRUE(
        run("qpdf", {"--object-streams=generate", minimal_path.string(), streams_path.string()})
            .success());
    // Linearises the cairo output and not the minimal file, so the cairo step has to come first.
    auto linearized_path = root() / "linearized.pdf";
    EXPECT_TRUE(
        run("qpdf", {"--linearize", cairo_path.string(), linearized_path.string()}).success());
    return {{"minimal", minimal},
            {"cairo", read(cairo_path)},
            {"streams", read(streams_path)},
            {"linearized", read(linearized_path)}};
  }

  // Repeats the verification with openssl, independently of the project's verifier. The byte range
  // holds two pairs of offset and length: the part before the signature value and the part after
  // it. Joined, they are the detached content that was signed.
  void expect_cms_verifies(const std::string& pdf, const VerifiedSignatureItem& item) {
    std::string content = pdf.substr(item.byte_range[0], item.byte_range[1]) +
                          pdf.substr(item.byte_range[2], item.byte_range[3]);
    // The first range starts at 0, so its length is also the position of the "<" that opens the
    // hex string. Skipping that character and leaving out the closing ">" takes 2 off the gap: a
    // gap of 8194 yields 8192 hex digits.
    std::size_t open = item.byte_range[1];
    std::string hex = pdf.substr(open + 1, item.byte_range[2] - open - 2);
    std::string cms;
    // Two digits make one byte, so "30" becomes 0x30, and 8192 digits give 4096 bytes. The
    // condition i + 1 < size keeps substr from reading half a pair.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      cms += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    auto content_path = write("content.bin", content);
    auto cms_path = write("cms.der", cms);  // openssl reads one DER element; zeros after it stay
    // The content is passed separately because the CMS structure does not contain it, and -binary
    // keeps openssl from translating line endings, which would change the digest. With -noverify
    // the signer's certificate chain is not checked, so success speaks for the digest and the
    // signature only.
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

// Alice signs first and leaves room for another signature, then Bob signs her output as the last
// one. The pair is checked on each of the four source layouts, because an appended update has to
// continue the kind of cross-reference the file already uses.
TEST_F(PadesTest, TwoSignersAreSeenByPdfsigQpdfAndOpenssl) {
  Signer alice = make_signer("Alice Signer");
  Signer bob = make_signer("Bob Signer");
  for (const auto& [name, source] : sources()) {
    SCOPED_TRACE(name);
    std::string once = sign_with(alice, source, DocMdpMode::lock_on_final, FinalSignature::no);
    std::string twice = sign_with(bob, once, DocMdpMode::lock_on_final, FinalSignature::yes);
    ASSERT_FALSE(twice.empty());
    // The second signature may only append. Rewriting any byte that Alice's ranges cover would
    // break her digest.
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
    // Bob's bytes lie after the range Alice signed, which yields one note, yet the document still
    // counts as intact because his signature covers them.
    ASSERT_EQ(report->integrity_notes.size(), 1u);
    EXPECT_NE(report->integrity_notes[0].find("a later signature covers them"), std::string::npos);
    // Measured from the end of the last signature: Alice's range stops short of the end of the
    // file, but nothing follows Bob's.
    EXPECT_EQ(report->post_signature_bytes, 0u);
    EXPECT_EQ(report->signatures[0].signer_cn, "Alice Signer");
    EXPECT_EQ(report->signatures[1].signer_cn, "Bob Signer");
    // Under lock_on_final a signature that is not the last certifies with permission 2, which
    // still admits further signatures. The last one carries 1, which allows no change.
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
    // The two results are separate. The changed byte alters the digest of the document, while the
    // CMS signature is computed over its signed attributes, which were not touched and therefore
    // still verify.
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
    // Searches the raw bytes, which works because the signer writes its new field dictionaries
    // uncompressed even when the source uses object streams. The name runs to the next ")", so
    // "/FT /Sig /T (Signature_1)" gives Signature_1; an escaped parenthesis in a name would cut it
    // short.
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
    // The newline in the needle ends the name, so that Signature_1 would not also match a longer
    // name such as Signature_10.
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature Field Name: Signature_1\n"), 1u)
        << pdfsig.stdout_text;
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature Field Name: Signature_2\n"), 1u)
        << pdfsig.stdout_text;
    auto check = run("qpdf", {"--check", path.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  }
}

// Pins down the exact text that one signature adds to the smallest document, then checks how the
// verifier treats bytes added after it. Changing object numbering or dictionary layout in the
// signer means updating these strings.
TEST_F(PadesTest, SignedLayoutAndAppendedBytes) {
  Signer alice = make_signer("Ádám (Teszt)");
  std::string minimal = build_minimal_pdf("T", {});
  std::string signed_pdf = sign_with(alice, minimal, DocMdpMode::unlocked, FinalSignature::yes);
  EXPECT_NE(signed_pdf.find("11 0 obj\n<< /Type /Sig"), std::string::npos);
  // The /Name entry drops the accents and escapes the parentheses, which delimit a PDF string. The
  // certificate keeps the original spelling, as the signer_cn check further down shows.
  EXPECT_NE(signed_pdf.find("/Name (Adam \\(Teszt\\))"), std::string::npos);
  // An unlocked signature carries no DocMDP reference, which is also why the report gives it no
  // permission value.
  EXPECT_EQ(signed_pdf.find("/Reference"), std::string::npos);
  // /Size is the highest object number plus one: the field is object 13, hence 14. /Prev must hold
  // the offset of the original table, and the first "xref" in the source is that table because
  // "startxref" comes after it.
  EXPECT_NE(signed_pdf.find(fmt::format("/Size 14 /Root 1 0 R /Prev {}", minimal.find("xref"))),
            std::string::npos);
  EXPECT_NE(signed_pdf.find("/AcroForm << /Fields [13 0 R] /SigFlags 3 >>"), std::string::npos);
  EXPECT_NE(signed_pdf.find("/Annots [13 0 R]"), std::string::npos);

  auto report = verify_pdf_signatures(signed_pdf + "appended\n");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->signature_count, 1u);
  const auto& item = report->signatures[0];
  // The gap between the ranges is the hex string with its two angle brackets: 8194 - 2 = 8192
  // digits, which leaves room for 4096 bytes of CMS data.
  EXPECT_EQ(item.byte_range[2] - item.byte_range[1], 8194u);
  EXPECT_FALSE(item.doc_mdp_permission.has_value());
  EXPECT_EQ(item.signer_cn, "Ádám (Teszt)");
  // Appended bytes lie outside the signed ranges, so the signature itself stays valid. Only intact
  // turns false, and the count is 9: eight letters and the newline.
  EXPECT_TRUE(report->valid_all);
  EXPECT_FALSE(report->intact);
  EXPECT_EQ(report->post_signature_bytes, 9u);
  EXPECT_FALSE(item.byte_range_covers_eof);
  // The report must not promise legal standing or trust; "jogilag" is Hungarian for "legally". The
  // search is for substrings, so even "untrusted" in the JSON would fail the test.
  for (std::string_view word : {"legally valid", "trusted", "jogilag"}) {
    EXPECT_EQ(base::json::to_json(*report).find(word), std::string::npos) << word;
  }
}

using testing::with_incremental_update;

// `pdf` (one of build_minimal_pdf's: catalog 1, page 3, five objects) with an incremental
// update, as a document editor writes one, that adds an empty signature field per name to the
// form and to the page: each a field and its widget in one dictionary, or a field whose kid is
// the widget.
std::string with_empty_signature_fields(std::string pdf, const std::vector<std::string>& names,
                                        bool kids) {
  // The leading newline keeps the search away from "startxref", which also ends in "xref". Adding
  // 1 steps over it, so the offset points at the "x" of the table, as /Prev requires.
  const std::size_t prev = pdf.rfind("\nxref\n") + 1;
  // Pairs of object number and byte offset. Each pair has to be recorded just before its object is
  // appended, while pdf.size() is still the position where that object will start.
  std::vector<std::pair<std::uint64_t, std::size_t>> written;
  std::string fields, annots;
  // The first number after the five existing objects. It ends as the new /Size: two names with
  // separate widgets use 6 to 9 and leave 10.
  std::uint64_t next = 6;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Places the fields side by side: the first spans x from 40 to 240, the second from 300 to
    // 500. A third would start at 560 and run past the page width of 595.
    const std::string rect = fmt::format("/Rect [{} 40 {} 100]", 40 + 260 * i, 240 + 260 * i);
    const std::uint64_t field = next++;
    fields += fmt::format("{} 0 R ", field);
    // The form lists fields and the page lists widgets. With a separate widget these are two
    // objects linked by /Kids and /Parent; in the merged form the same number goes into both
    // lists.
    if (kids) {
      const std::uint64_t widget = next++;
      written.emplace_back(field, pdf.size());
      pdf += fmt::format("{} 0 obj\n<< /FT /Sig /T ({}) /Kids [{} 0 R] >>\nendobj\n", field,
                         names[i], widget);
      written.emplace_back(widget, pdf.size());
      pdf += fmt::format(
          "{} 0 obj\n<< /Type /Annot /Subtype /Widget /Parent {} 0 R {} /F 4 /P 3 0 R >>\nendobj\n",
          widget, field, rect);
      annots += fmt::format("{} 0 R ", widget);
    } else {
      written.emplace_back(field, pdf.size());
      pdf += fmt::format(
          "{} 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Sig /T ({}) {} /F 4 /P 3 0 R >>\n"
          "endobj\n",
          field, names[i], rect);
      annots += fmt::format("{} 0 R ", field);
    }
  }
  // The catalog and the page are written again under their old numbers, and readers take the
  // newest definition. An update replaces an object as a whole, so the page has to repeat its
  // resources and contents or they would be lost.
  written.emplace_back(1, pdf.size());
  pdf += fmt::format(
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] >> >>\nendobj\n", fields);
  written.emplace_back(3, pdf.size());
  pdf += fmt::format(
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 "
      "4 0 R >> >> /Contents 5 0 R /Annots [{}] >>\nendobj\n",
      annots);
  // Objects were appended with the fields first and the catalog and page last, so one merged field
  // gives the order 6, 1, 3. Sorting pairs orders them by object number, giving 1, 3, 6 for the
  // table.
  std::ranges::sort(written);
  const std::size_t xref = pdf.size();
  pdf += "xref\n";
  for (const auto& [number, offset] : written) {
    // Each object gets a subsection of its own, so gaps in the numbering do not matter. A classic
    // entry must be exactly 20 bytes, and the space before the newline makes up the last one: 10 +
    // 1 + 5 + 1 + 1 + 2.
    pdf += fmt::format("{} 1\n{:010} 00000 n \n", number, offset);
  }
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", next,
                     prev, xref);
  return pdf;
}

// Adds an ordinary incremental update after the only signature. The signed bytes are unchanged, so
// digest and signature hold in both modes; whether the document still counts as valid depends on
// the permission the signature certified.
TEST_F(PadesTest, ChangesAfterSigningAreReported) {
  Signer alice = make_signer("Alice Signer");
  std::string minimal = build_minimal_pdf("T", {"x"});
  // Here valid_all is the value expected after the update. Before it, both cases have to be
  // intact.
  struct Case {
    std::string name;
    DocMdpMode mode;
    bool valid_all;
  };
  for (const auto& c : std::vector<Case>{{"no-changes-allowed", DocMdpMode::lock_strict, false},
                                         {"unlocked", DocMdpMode::unlocked, true}}) {
    SCOPED_TRACE(c.name);
    // The one signature the document waits for: a lock_strict one certifies with P=1.
    std::string signed_pdf = sign_with(alice, minimal, c.mode, FinalSignature::yes);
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
    // The order of the notes matters: the remark on the file not being signed as a whole comes
    // last, and the breach of the P=1 certification, when there is one, comes first.
    ASSERT_FALSE(report->integrity_notes.empty());
    EXPECT_NE(report->integrity_notes.back().find("not signed as a whole"), std::string::npos);
    if (!c.valid_all) {
      EXPECT_NE(report->integrity_notes.front().find("DocMDP P=1"), std::string::npos);
    }
  }
}

// Shows that script names are neutralised before signing, that unsigned and unreadable input give
// different results, and that a key on an unsupported curve is rejected.
TEST_F(PadesTest, SignsTheSanitisedCopyAndRefusesAnotherCurve) {
  Signer alice = make_signer("A");
  std::string minimal = build_minimal_pdf("T", {});
  std::string with_script = minimal;
  // Both strings are 14 characters long, so no later byte moves and the cross-reference offsets
  // stay correct. A replacement of another length would turn this into a test of a damaged file.
  with_script.replace(with_script.find("/Type /Catalog"), 14, "/JavaScript /x");
  std::string signed_pdf =
      sign_with(alice, with_script, DocMdpMode::lock_strict, FinalSignature::no);
  EXPECT_EQ(signed_pdf.find("/JavaScript "), std::string::npos);
  // The substitute name is as long as /JavaScript, so the renaming does not shift offsets either.
  EXPECT_NE(signed_pdf.find("/QvNoScript "), std::string::npos);

  auto report = verify_pdf_signatures(minimal);
  ASSERT_TRUE(report);
  // A document without signatures is a successful report with a count of 0, and valid_all is false
  // for it, not vacuously true. Input that is no PDF gives an error instead of a report.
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
  // Only the start of the message is compared, which leaves room for detail after it.
  EXPECT_TRUE(refused.error().message().starts_with("Nem tölthető be az ECDSA P-256 PKCS#8 kulcs"));
}

TEST_F(PadesTest, BrokenCrossReferenceIsRefusedAndEncryptionRefused) {
  Signer alice = make_signer("Alice Signer");
  std::string minimal = build_minimal_pdf("T", {"x"});
  // startxref pointing into the page dictionary instead of the table, and a table whose
  // catalog offset is off by one line: readers only guess at such files, so they are not
  // signed (the signature would seal the guess).
  std::string wrong_start = minimal;
  // "startxref" and its newline take 10 characters, so the replacement begins at the first digit
  // of the offset. Three digits are swapped for three, which keeps the length of the file.
  wrong_start.replace(wrong_start.rfind("startxref\n") + 10, 3, "130");
  std::string wrong_offset = minimal;
  // Object 1 starts at byte 15. With 16 the entry points just past its object number, so no object
  // header is found there.
  wrong_offset.replace(wrong_offset.find("0000000015 00000 n"), 10, "0000000016");
  std::string key_bytes = alice.key();
  for (const auto& broken : {wrong_start, wrong_offset}) {
    // The fields are filled by position: document, key, certificate, name, label, mode, final flag
    // and time. The first five are all text, so reordering them in the struct would still compile
    // and silently mix them up.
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
    // qpdf has to reject the same bytes, which confirms that the damage is real and not just the
    // signer being strict.
    EXPECT_NE(run("qpdf", {"--check", path.string()}).exit_code, 0);
  }

  std::string encrypted = minimal;
  // The added text sits in the trailer, behind the table, so neither the object offsets nor
  // startxref move. Object 9 does not exist in this six-entry file: the /Encrypt key alone is
  // enough for the refusal.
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

// Several signers in turn, in every lock mode: the first signature certifies with a permission
// that lets the later ones in, only the last locks, and every signature stays valid for pdfsig
// and for the verifier, with no forbidden change reported.
TEST_F(PadesTest, EverySignatureOfSeveralSignersStaysValidInEveryLockMode) {
  // A case uses the first signer_count entries in this order, so Alice's is always the certifying
  // signature.
  const Signer signers[] = {make_signer("Alice Signer"), make_signer("Bob Signer"),
                            make_signer("Carol Signer")};
  // first_permission is what the first signature must certify. Even under lock_strict it is 2
  // here, because others follow; a strict signature that is the only one gets 1. An unlocked one
  // has no permission, hence nullopt.
  struct Case {
    std::string name;
    DocMdpMode mode;
    std::size_t signer_count;
    std::optional<std::uint8_t> first_permission;
  };
  const Case cases[] = {{"strict-two", DocMdpMode::lock_strict, 2, 2},
                        {"strict-three", DocMdpMode::lock_strict, 3, 2},
                        {"on-final-three", DocMdpMode::lock_on_final, 3, 2},
                        {"unlocked-three", DocMdpMode::unlocked, 3, std::nullopt}};
  for (const auto& [source_name, source] : sources()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source_name + " " + c.name);
      std::string document = source;
      for (std::size_t i = 0; i < c.signer_count; ++i) {
        // Only the last round is marked final. With three signers the calls are no, no, yes;
        // marking an earlier one would lock the document against those still to come.
        const FinalSignature final_signature =
            i + 1 == c.signer_count ? FinalSignature::yes : FinalSignature::no;
        document = sign_with(signers[i], document, c.mode, final_signature);
        ASSERT_FALSE(document.empty());
      }
      auto path = write(source_name + "-" + c.name + ".pdf", document);
      auto pdfsig = run("pdfsig", {path.string()});
      EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), c.signer_count)
          << pdfsig.stdout_text;
      auto check = run("qpdf", {"--check", path.string()});
      EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;

      auto report = verify_pdf_signatures(document);
      ASSERT_TRUE(report) << report.error().message();
      ASSERT_EQ(report->signature_count, c.signer_count);
      EXPECT_TRUE(report->valid_all) << base::json::to_json(*report);
      EXPECT_TRUE(report->intact);
      // Turning the list of notes into one JSON text lets a single search cover them together.
      EXPECT_EQ(base::json::to_json(report->integrity_notes).find("DocMDP P=1"), std::string::npos);
      EXPECT_EQ(report->signatures[0].doc_mdp_permission, c.first_permission);
      if (c.mode != DocMdpMode::unlocked) {
        // The last signature locks the fields; a later one is still possible in the verifier's
        // eyes, but the document says no change is wanted.
        EXPECT_EQ(report->signatures.back().doc_mdp_permission, 1);
        EXPECT_NE(document.rfind("/TransformMethod /FieldMDP"), std::string::npos);
        EXPECT_NE(document.rfind("/Lock << /Type /SigFieldLock /Action /All /P 1 >>"),
                  std::string::npos);
      }
    }
  }
}

// A document certified with no change allowed is not signed over: a new signature would turn the
// certification invalid in the verifier's eyes (and in any reader that honours it). Certified
// here, elsewhere (openssl), or written with the DocMDP reference only near the signature (no
// /Perms in the catalog), it is refused with the reason, while a certification that lets
// signatures in is signed over and stays valid.
TEST_F(PadesTest, ACertificationThatAllowsNoChangeIsNotSignedOver) {
  Signer alice = make_signer("Alice Signer");
  Signer bob = make_signer("Bob Signer");
  const std::string minimal = build_minimal_pdf("T", {"x"});
  // Produces a document signed by openssl, not by this signer. The permission goes into the
  // signature's own reference, while catalog_extra decides whether the catalog's /Perms points to
  // it too, so the two places can be tested separately.
  auto outside = [&](const std::string& catalog_extra, int permission) {
    auto pdf = testing::sign_with_openssl(
        testing::unsigned_field_pdf({.catalog_extra = catalog_extra,
                                     .signature_extra = testing::doc_mdp_reference(permission)}),
        root());
    EXPECT_TRUE(pdf) << pdf.error().message();
    return pdf ? *pdf : std::string();
  };
  struct Case {
    std::string name;
    std::string document;
    bool signable;
  };
  // The documents are made while the table is built, before any SCOPED_TRACE is active. A failed
  // one is stored as an empty string and is caught, with its case name, at the top of the loop.
  const std::vector<Case> cases = {
      {"ours-strict", sign_with(alice, minimal, DocMdpMode::lock_strict, FinalSignature::yes),
       false},
      {"ours-on-final", sign_with(alice, minimal, DocMdpMode::lock_on_final, FinalSignature::yes),
       false},
      {"outside-p1", outside(std::string(testing::kDocMdpPerms), 1), false},
      {"outside-p1-no-perms", outside("", 1), false},
      {"ours-form-filling",
       sign_with(alice, minimal, DocMdpMode::lock_on_final, FinalSignature::no), true},
      {"outside-p2", outside(std::string(testing::kDocMdpPerms), 2), true},
  };
  const std::string key = bob.key();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    LocalSignRequest request{
        c.document,          key, bob.id.cert_record.cert_pem, "Bob", "AdES", DocMdpMode::unlocked,
        FinalSignature::yes, kNow};
    auto signed_pdf = sign_pdf_bytes_local(request);
    // Comparing has_value with the expectation covers both directions: a forbidden signature that
    // succeeds and an allowed one that is refused. The message is read only in the second case,
    // since a success holds no error.
    ASSERT_EQ(signed_pdf.has_value(), c.signable)
        << (signed_pdf ? std::string() : signed_pdf.error().message());
    if (!c.signable) {
      EXPECT_EQ(signed_pdf.error().message(), kCertifiedNoChangesRefusal);
      EXPECT_EQ(signed_pdf.error().kind(), base::ErrorKind::invalid_input);
      continue;
    }
    auto report = verify_pdf_signatures(*signed_pdf);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signature_count, 2u);
    EXPECT_TRUE(report->valid_all) << base::json::to_json(*report);
    auto pdfsig = run("pdfsig", {write(c.name + ".pdf", *signed_pdf).string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), 2u) << pdfsig.stdout_text;
  }
}

// An encrypted document is refused as encrypted, whatever its cipher and layout, not as a
// damaged one (its streams only fail to inflate because they are encrypted).
TEST_F(PadesTest, AnEncryptedPdfIsRefusedAsEncrypted) {
  Signer alice = make_signer("Alice Signer");
  auto plain = write("plain.pdf", build_minimal_pdf("Titkos", {"Első sor"}));
  struct Case {
    std::string name;
    std::vector<std::string> encryption;
  };
  // The first case also moves objects into compressed streams, so the trailer data sits in a
  // cross-reference stream. The third needs a password to open, whereas the others have an empty
  // user password; the refusal must come without decrypting anything.
  const Case cases[] = {
      {"aes256-object-streams",
       {"--encrypt", "", "owner", "256", "--", "--object-streams=generate"}},
      {"aes256", {"--encrypt", "", "owner", "256", "--"}},
      {"aes256-user-password", {"--encrypt", "user", "owner", "256", "--"}},
      {"aes128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
  };
  const std::string key = alice.key();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto encrypted = root() / (c.name + ".pdf");
    // The encryption options end with "--", so the input and output paths have to follow them, in
    // that order.
    std::vector<std::string> args = c.encryption;
    args.push_back(plain.string());
    args.push_back(encrypted.string());
    auto made = run("qpdf", args);
    ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
    const std::string document = read(encrypted);
    LocalSignRequest request{document,
                             key,
                             alice.id.cert_record.cert_pem,
                             "A",
                             "AdES",
                             DocMdpMode::lock_strict,
                             FinalSignature::yes,
                             kNow};
    auto refused = sign_pdf_bytes_local(request);
    ASSERT_FALSE(refused);
    // The whole text is compared, so a message about damaged structure would fail here even though
    // it is a refusal too.
    EXPECT_EQ(refused.error().message(), kEncryptedPdfRefusal);
  }
}

// A document with an empty signature field of its own (merged with its widget, or with the
// widget as its kid; in a classic cross-reference table, or rewritten by qpdf with object
// streams) is signed into that field: no second field is added, and pdfsig finds the signature
// under the field's name. Two empty fields take two signers in turn.
TEST_F(PadesTest, AnEmptySignatureFieldIsSignedInto) {
  const Signer alice = make_signer("Alice Signer");
  const Signer bob = make_signer("Bob Signer");
  // The names are the fields prepared in the document, and their number is also the number of
  // signers. kids selects a separate widget object, and object_streams a qpdf rewrite before
  // signing.
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    bool kids;
    bool object_streams;
  };
  const Case cases[] = {{"merged", {"Approver"}, false, false},
                        {"kid", {"Approver"}, true, false},
                        {"merged-streams", {"Approver"}, false, true},
                        {"two", {"Approver", "Signer"}, false, false},
                        {"two-kids-streams", {"Approver", "Signer"}, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string document =
        with_empty_signature_fields(build_minimal_pdf("T", {"x"}), c.fields, c.kids);
    auto prepared = write(c.name + "-prepared.pdf", document);
    // Checks the hand-written update before anything is signed, so a mistake in the helper shows
    // up here and not as a signing failure.
    auto check = run("qpdf", {"--check", prepared.string()});
    ASSERT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
    if (c.object_streams) {
      auto rewritten = root() / (c.name + "-streams.pdf");
      ASSERT_TRUE(run("qpdf", {"--object-streams=generate", prepared.string(), rewritten.string()})
                      .success());
      document = read(rewritten);
    }
    // Two signers are available, so a case can list at most two fields.
    const Signer* order[] = {&alice, &bob};
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      document = sign_with(*order[i], document, DocMdpMode::lock_on_final,
                           i + 1 == c.fields.size() ? FinalSignature::yes : FinalSignature::no);
      ASSERT_FALSE(document.empty());
    }
    auto path = write(c.name + "-signed.pdf", document);
    auto pdfsig = run("pdfsig", {path.string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), c.fields.size())
        << pdfsig.stdout_text;
    for (const std::string& field : c.fields) {
      EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature Field Name: " + field + "\n"), 1u)
          << pdfsig.stdout_text;
    }
    // Generated names contain an underscore, so pdfsig's own label "Signature Field Name" does not
    // match.
    EXPECT_EQ(pdfsig.stdout_text.find("Signature_"), std::string::npos) << pdfsig.stdout_text;
    EXPECT_EQ(document.find("/T (Signature_"), std::string::npos);
    check = run("qpdf", {"--check", path.string()});
    EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
    // The form lists the author's fields and no other.
    auto json = run("qpdf", {"--json", "--json-key=acroform", path.string()});
    // Counting in qpdf's parsed view also finds fields stored in compressed object streams, which
    // a search of the raw bytes would miss.
    EXPECT_EQ(count_of(json.stdout_text, "\"fieldtype\": \"/Sig\""), c.fields.size())
        << json.stdout_text;
    auto report = verify_pdf_signatures(document);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signature_count, c.fields.size());
    EXPECT_TRUE(report->valid_all) << base::json::to_json(*report);
  }
}

}  // namespace
}  // namespace varmello::sign
