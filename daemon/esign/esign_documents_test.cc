// Documents and lock modes through the e-signature routes, judged by pdfsig and by the service's
// own verifier: every envelope of the two-signer template "tpl_teljesites_hu" (strict lock) ends
// valid, a document certified with no change allowed is refused with the reason, an encrypted
// one is refused as encrypted, and a document's own empty signature field is signed into.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "base/file_io.h"
#include "daemon/esign/esign_routes_test_support.h"
#include "sign/outside_signed_pdf_test_support.h"

namespace varmello::daemon::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class EsignDocumentsTest : public EsignRoutesTest {
 protected:
  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path path = config_.path() / name;
    EXPECT_TRUE(base::write_file_atomic(path, bytes));
    return path;
  }
  json create_from(const fs::path& source) {
    return ok_json(
        api_.post("/api/tessorin/envelopes",
                  {{"title", source.stem().string()},
                   {"source_uri", source.string()},
                   {"source_file_name", source.filename().string()},
                   {"signers", {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}}}}}));
  }
  // The signed copy after each of the envelope's signers has signed locally, in order.
  fs::path sign_each(const std::string& id, std::size_t signers) {
    json answer;
    for (std::size_t i = 0; i < signers; ++i) {
      answer = ok_json(api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object()));
    }
    EXPECT_EQ(answer["envelope"]["status"], "completed") << answer;
    return answer["envelope"]["local_signed_pdf_path"].get<std::string>();
  }
  void expect_valid_for_pdfsig_and_verifier(const std::string& id, const fs::path& signed_pdf,
                                            std::size_t signatures) {
    auto pdfsig = run("pdfsig", {signed_pdf.string()});
    EXPECT_EQ(count_of(pdfsig.stdout_text, "Signature is Valid."), signatures)
        << pdfsig.stdout_text;
    auto verified = ok_json(api_.post("/api/tessorin/verify", {{"envelope_id", id}}));
    EXPECT_EQ(verified["signature_count"], signatures) << verified;
    EXPECT_EQ(verified["valid_all"], true) << verified;
    EXPECT_EQ(verified["intact"], true) << verified;
  }
};

// The strict template's mode and signers, as the store lists them: made with both signers, or
// bulk-sent to one and given the other afterwards, each envelope ends with both signatures valid.
TEST_F(EsignDocumentsTest, EveryTwoSignerEnvelopeOfTheStrictTemplateEndsValid) {
  const json templates = ok_json(api_.get("/api/tessorin/state"))["store"]["templates"];
  json strict;
  for (const auto& tpl : templates) {
    if (tpl["id"] == "tpl_teljesites_hu") strict = tpl;
  }
  ASSERT_FALSE(strict.is_null()) << templates;
  ASSERT_EQ(strict["doc_mdp_mode"], "lock_strict");
  const json vars = {{"projekt_nev", "Leadás"},
                     {"teljesito", "Bela"},
                     {"atvevo", "Anna"},
                     {"datum", "2027-01-02"}};
  const json approver = {
      {"id", ""}, {"name", "Anna Approver"}, {"email", "anna@example.com"}, {"role", "approver"}};
  const json signer = {
      {"id", ""}, {"name", "Bela Signer"}, {"email", "bela@example.com"}, {"role", "signer"}};

  auto made =
      ok_json(api_.post("/api/tessorin/envelopes", {{"title", "Teljesítésigazolás"},
                                                    {"template_id", strict["id"]},
                                                    {"template_vars", vars},
                                                    {"doc_mdp_mode", strict["doc_mdp_mode"]},
                                                    {"requested_level", strict["requested_level"]},
                                                    {"signers", {approver, signer}}}));
  ASSERT_EQ(made["doc_mdp_mode"], "lock_strict");
  const std::string made_id = made["id"];
  expect_valid_for_pdfsig_and_verifier(made_id, sign_each(made_id, 2), 2);

  auto bulk = ok_json(api_.post(
      "/api/tessorin/bulk-send",
      {{"template_id", strict["id"]},
       {"rows",
        {{{"name", "Anna Approver"}, {"email", "anna@example.com"}, {"variables", vars}}}}}));
  ASSERT_EQ(bulk["created_count"], 1) << bulk;
  const std::string bulk_id = bulk["envelope_ids"][0];
  json envelope = ok_json(api_.get("/api/tessorin/envelopes/" + bulk_id));
  ASSERT_EQ(envelope["doc_mdp_mode"], "lock_strict");
  json signers = envelope["signers"];
  signers.push_back(signer);
  ok_json(api_.put("/api/tessorin/envelopes/" + bulk_id, {{"signers", signers}}));
  expect_valid_for_pdfsig_and_verifier(bulk_id, sign_each(bulk_id, 2), 2);

  // One signer alone: the strict lock still certifies with no change allowed.
  auto alone = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Egyedül"}, {"doc_mdp_mode", "lock_strict"}, {"signers", {approver}}}));
  const std::string alone_id = alone["id"];
  expect_valid_for_pdfsig_and_verifier(alone_id, sign_each(alone_id, 1), 1);
  auto verified = ok_json(api_.post("/api/tessorin/verify", {{"envelope_id", alone_id}}));
  EXPECT_EQ(verified["signatures"][0]["doc_mdp_permission"], 1);
}

// A document certified elsewhere with no change allowed is refused with the reason, and nothing
// is signed or recorded; one certified with form filling allowed is signed and stays valid.
TEST_F(EsignDocumentsTest, ADocumentCertifiedWithNoChangeAllowedIsRefused) {
  for (int permission : {1, 2}) {
    SCOPED_TRACE(permission);
    auto outside = sign::testing::sign_with_openssl(
        sign::testing::unsigned_field_pdf(
            {.catalog_extra = std::string(sign::testing::kDocMdpPerms),
             .signature_extra = sign::testing::doc_mdp_reference(permission)}),
        config_.path());
    ASSERT_TRUE(outside) << outside.error();
    const std::string id =
        create_from(write("certified-" + std::to_string(permission) + ".pdf", *outside))["id"];
    auto answer = api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object());
    if (permission == 1) {
      EXPECT_EQ(answer.status, 400u) << answer.body;
      EXPECT_NE(error_of(answer).find("A PDF tanúsított (DocMDP P=1)"), std::string::npos)
          << error_of(answer);
      auto after = ok_json(api_.get("/api/tessorin/envelopes/" + id));
      EXPECT_EQ(after["status"], "draft");
      EXPECT_EQ(after["local_signed_pdf_path"], "");
    } else {
      EXPECT_EQ(answer.status, 200u) << answer.body;
      const fs::path signed_pdf = json_of(answer)["envelope"]["local_signed_pdf_path"];
      expect_valid_for_pdfsig_and_verifier(id, signed_pdf, 2);
    }
  }
}

// A document encrypted with AES-256 (made by qpdf) is refused as encrypted, not as damaged.
TEST_F(EsignDocumentsTest, AnEncryptedDocumentIsRefusedAsEncrypted) {
  const fs::path plain = write("plain.pdf", sign::build_minimal_pdf("Titkos", {"sor"}));
  const fs::path encrypted = config_.path() / "encrypted.pdf";
  auto made = run("qpdf", {"--encrypt", "", "owner", "256", "--", "--object-streams=generate",
                           plain.string(), encrypted.string()});
  ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
  const std::string id = create_from(encrypted)["id"];
  auto refused = api_.post("/api/tessorin/envelopes/" + id + "/sign-local", json::object());
  EXPECT_EQ(refused.status, 400u) << refused.body;
  EXPECT_EQ(error_of(refused),
            "Helyi PAdES aláírási hiba: Titkosított PDF nem írható alá: előbb el kell távolítani a "
            "titkosítást.");
  EXPECT_EQ(error_of(refused).find("sérült"), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon::testing
