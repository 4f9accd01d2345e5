/*
 * Checks the PDF writer by searching its raw output for exact text, so a changed space or line
 * break counts as a failure. The writer is run with an empty body, with an overlong one and
 * through the audit certificate. The last test covers the signer box stream declared in
 * appearance.h.
 */
#include "sign/minimal_pdf.h"

#include <gtest/gtest.h>

#include "sign/appearance.h"

namespace varmello::sign {
namespace {

TEST(MinimalPdf, FixedLayout) {
  std::string pdf = build_minimal_pdf("T", {});
  // The header takes 15 bytes: 9 for the version line and 6 for the comment line with four high
  // bytes. Object 1 is 49 bytes long, which puts object 2 at 64.
  EXPECT_EQ(pdf.find("1 0 obj"), 15u);
  EXPECT_EQ(pdf.find("2 0 obj"), 64u);
  EXPECT_EQ(pdf.find("3 0 obj"), 121u);
  EXPECT_EQ(pdf.find("4 0 obj"), 247u);
  EXPECT_EQ(pdf.find("5 0 obj"), 317u);
  EXPECT_NE(
      pdf.find("stream\nBT\n/F1 14 Tf\n50 760 Td\n(T) Tj\n/F1 10 Tf\n0 -24 Td\nET\n\nendstream"),
      std::string::npos);
  EXPECT_NE(pdf.find("startxref\n" + std::to_string(pdf.find("xref\n0 6")) + "\n%%EOF\n"),
            std::string::npos);
  EXPECT_EQ(pdf.find('\r'), std::string::npos);
}

TEST(MinimalPdf, LinesAreCappedAndEscaped) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) lines.push_back("line-" + std::to_string(i) + ".");
  std::string pdf = build_minimal_pdf("a(b)c\\", lines);
  EXPECT_NE(pdf.find("line-36."), std::string::npos);
  EXPECT_EQ(pdf.find("line-37."), std::string::npos);
  EXPECT_NE(pdf.find("(a\\(b\\)c\\\\) Tj"), std::string::npos);
  EXPECT_EQ(pdf_escape_ascii("árvíztűrő tükörfúrógép"), "arvizturo tukorfurogep");
  // ß has no plain letter here, and the tab and newline are control characters; each becomes one
  // "?", although ß is two bytes in UTF-8.
  EXPECT_EQ(pdf_escape_ascii("Straße\tx\n"), "Stra?e?x?");
}

TEST(MinimalPdf, AuditCertificate) {
  EnvelopeDto e;
  e.id = "env_1";
  e.title = "Bérleti szerződés";
  e.requested_level = SignatureLevel::ades_qc;
  e.doc_mdp_mode = DocMdpMode::unlocked;
  SignerRecord s;
  s.name = "Kiss Anna";
  s.email = "anna@example.com";
  s.signed_at_ms = 42;
  s.status = "signed";
  // Same party without a time; its status still says signed, as the time alone decides between
  // Some and None.
  SignerRecord pending = s;
  pending.signed_at_ms.reset();
  e.signers = {s, pending};
  std::vector<TessorinAuditEntry> chain;
  for (int i = 0; i < 25; ++i) {
    // Every fifth entry, 0 to 20, belongs to another envelope, leaving 20 of the 25 for env_1: two
    // more than are printed.
    chain.push_back({"id", i % 5 == 0 ? "other" : "env_1", "op", "act" + std::to_string(i) + "_",
                     "", "", "", "0123456789abcdef0123", 0});
  }
  std::string pdf = generate_audit_certificate_pdf(e, chain);
  EXPECT_NE(pdf.find("(Tessorin Audit Certificate - Berleti szerzodes) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(Provider: quendrial_digital_id | Level: AdesQc) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("DocMDP Closing: Unlocked"), std::string::npos);
  EXPECT_NE(pdf.find("[Signer] status=signed at=Some\\(42\\)"), std::string::npos);
  EXPECT_NE(pdf.find("at=None"), std::string::npos);
  EXPECT_NE(pdf.find("act1_ | op | hash=0123456789abcdef) Tj"), std::string::npos);
  EXPECT_EQ(pdf.find("act0_"), std::string::npos);   // another envelope's entry
  EXPECT_NE(pdf.find("act22_"), std::string::npos);  // the 18th of this envelope
  EXPECT_EQ(pdf.find("act23_"), std::string::npos);
}

TEST(Appearance, SignerBoxStream) {
  std::string stream = build_signature_appearance_stream("Ádám", "abcdef123456", "AdES", 190, 56,
                                                         "2025-01-31 09:05Z");
  EXPECT_NE(stream.find("0 0 190.00 56.00 re f\n"), std::string::npos);
  // The border is inset by 0.6 on each side: 190 - 1.2 = 188.80 and 56 - 1.2 = 54.80.
  EXPECT_NE(stream.find("0.6 0.6 188.80 54.80 re S\n"), std::string::npos);
  EXPECT_NE(stream.find("8 42.00 Td (Quendrial Tessorin: Adam) Tj\n"), std::string::npos);
  EXPECT_NE(stream.find("8 31.00 Td (AdES | SHA256:abcdef123456) Tj\n"), std::string::npos);
  EXPECT_TRUE(stream.ends_with("8 7 Td (Signed: 2025-01-31 09:05Z) Tj\nET\nQ\n"));
  // A box asked for at 10 by 10 is expected at 120 by 46.
  EXPECT_NE(
      build_signature_appearance_stream("x", "", "", 10, 10, "").find("0 0 120.00 46.00 re f"),
      std::string::npos);
}

}  // namespace
}  // namespace varmello::sign
