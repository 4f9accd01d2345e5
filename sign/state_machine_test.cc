/*
 * Exercises the envelope and audit functions on records built in memory, with small invented
 * numbers for the time. signer() and envelope_with() make the starting records, which the tests
 * then spoil or move on. Error texts are compared in full or by their start, so rewording a
 * message in the code under test breaks these tests. The audit tests build a chain by appending,
 * then alter it or copies of it and expect verification to fail.
 */
#include "sign/state_machine.h"

#include <gtest/gtest.h>

#include "crypto/sha256.h"

namespace varmello::sign {
namespace {

using S = EnvelopeStatus;

// Passes the readiness checks as it stands with the plain ids used here. What is not set keeps the
// record's defaults, among them the status "pending".
SignerRecord signer(std::string id, SignerRole role, std::uint32_t order) {
  SignerRecord s;
  s.id = std::move(id);
  s.name = "Név " + s.id;
  s.email = s.id + "@example.com";
  s.role = role;
  s.signing_order = order;
  return s;
}

// Starts at sent, from which both partially_signed and completed can be reached, so the reconcile
// test needs no step before the first signature.
EnvelopeDto envelope_with(std::vector<SignerRecord> signers, bool sequential = false) {
  EnvelopeDto e;
  e.id = "env_1";
  e.title = "Szerződés";
  e.status = S::sent;
  e.signers = std::move(signers);
  e.sequential_order = sequential;
  return e;
}

// Goes through transition_envelope() so that each row checks the stamps as well as the verdict:
// updated_at_ms moves from 1 to 99 on success and stays 1 on refusal. Two rows with equal statuses
// cover staying put, even on a closed envelope.
TEST(EnvelopeTransitions, TableOfCases) {
  struct Case {
    S from, to;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {S::completed, S::completed, true},    {S::voided, S::voided, true},
      {S::voided, S::draft, false},          {S::draft, S::completed, true},
      {S::draft, S::in_progress, false},     {S::sent, S::draft, false},
      {S::sent, S::ready_for_review, false}, {S::draft, S::failed, false},
      {S::failed, S::draft, true},           {S::failed, S::sent, true},
      {S::failed, S::completed, false},      {S::partially_signed, S::expired, true},
  };
  for (const auto& c : cases) {
    EnvelopeDto e;
    e.status = c.from;
    e.updated_at_ms = 1;
    auto result = transition_envelope(e, c.to, 99);
    SCOPED_TRACE(std::string(base::json::enum_text(c.from)) + "->" +
                 std::string(base::json::enum_text(c.to)));
    EXPECT_EQ(result.has_value(), c.allowed);
    EXPECT_EQ(e.status, c.allowed ? c.to : c.from);
    EXPECT_EQ(e.updated_at_ms, c.allowed ? 99u : 1u);
    EXPECT_EQ(e.completed_at_ms.has_value(), c.allowed && c.to == S::completed);
  }
  EnvelopeDto e;
  e.status = S::voided;
  EXPECT_EQ(transition_envelope(e, S::draft, 1).error().message(),
            "Érvénytelen Tessorin állapotátmenet: 'voided' -> 'draft'");
}

TEST(EnvelopeReadiness, FirstFailingCheckDecides) {
  EnvelopeDto e = envelope_with({});
  // Title and signer list are both wrong here; the title is reported because it is tested first.
  e.title = "   ";
  EXPECT_EQ(validate_envelope_ready_to_send(e).error().message(), "A boríték címe nem lehet üres.");
  e.title = "T";
  EXPECT_EQ(validate_envelope_ready_to_send(e).error().message(),
            "Legalább egy címzettet / aláírót meg kell adni küldés előtt.");
  SignerRecord company = signer("a", SignerRole::signer, 1);
  company.legal_capacity = LegalCapacity::company;
  SignerRecord no_email = signer("b", SignerRole::signer, 2);
  no_email.email = " ";
  e.signers = {company, no_email};
  // The default provider kind lets the company signer through, so the second signer's blank
  // address is what fails. Under dap_b2c the first signer fails before the second is looked at,
  // and with the two swapped the blank address is reported again.
  EXPECT_EQ(validate_envelope_ready_to_send(e).error().message(),
            "Minden szereplőhöz kötelező a név és az e-mail cím megadása.");
  e.provider_kind = ProviderKind::dap_b2c;
  EXPECT_TRUE(validate_envelope_ready_to_send(e).error().message().starts_with("A DÁP eAláírás"));
  e.signers = {no_email, company};
  EXPECT_EQ(validate_envelope_ready_to_send(e).error().message(),
            "Minden szereplőhöz kötelező a név és az e-mail cím megadása.");
  e.signers = {company};
  e.provider_kind = ProviderKind::netlock;
  EXPECT_TRUE(validate_envelope_ready_to_send(e));
}

// The invitation goes to each signer's address: a second address written into it is refused
// before anything is sent; blanks around one address are not a second one.
TEST(EnvelopeReadiness, ASignerAddressIsOneAddress) {
  const std::pair<std::string, bool> cases[] = {
      {"signer@example.com, victim@evil.example", false},
      {"signer@example.com; victim@evil.example", false},
      {"Signer <signer@example.com>", false},
      {"signer@example.com\nBcc: victim@evil.example", false},
      {"  signer@example.com ", true},
  };
  for (const auto& [email, ready] : cases) {
    SCOPED_TRACE(email);
    SignerRecord one = signer("a", SignerRole::signer, 1);
    one.email = email;
    // The signer under test stands second, behind a valid one, so the check has to go on past the
    // first.
    EnvelopeDto e = envelope_with({signer("b", SignerRole::signer, 2), one});
    auto checked = validate_envelope_ready_to_send(e);
    ASSERT_EQ(checked.has_value(), ready);
    if (!ready) {
      EXPECT_TRUE(checked.error().message().starts_with("Érvénytelen e-mail cím: " +
                                                        std::string(email.substr(0, 10))))
          << checked.error().message();
    }
  }
}

TEST(EnvelopeReconcile, SequentialOrderAndCompletion) {
  // The observer has order 0, below both signers, and stays pending throughout: it must neither
  // block A nor keep the envelope from completing.
  EnvelopeDto e =
      envelope_with({signer("A", SignerRole::signer, 1), signer("B", SignerRole::signer, 2),
                     signer("O", SignerRole::observer, 0)},
                    true);
  auto early = reconcile_after_signer_signed(e, "B", SignatureLevel::ades, "local", 5);
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().message().starts_with("Szekvenciális aláírási lánc"));
  EXPECT_EQ(e.signers[1].status, "pending");
  ASSERT_TRUE(reconcile_after_signer_signed(e, "A", SignatureLevel::ades, "local", 6));
  EXPECT_EQ(e.status, S::partially_signed);
  ASSERT_TRUE(reconcile_after_signer_signed(e, "B", SignatureLevel::qes, "local", 7));
  EXPECT_EQ(e.status, S::completed);
  EXPECT_EQ(e.completed_at_ms, 7u);
  EXPECT_EQ(e.signers[1].signature_level_applied, SignatureLevel::qes);
  EXPECT_EQ(e.signers[1].provider_used, "local");
  // A has signed already, yet the answer is the closed-envelope refusal, as that test comes first.
  EXPECT_EQ(reconcile_after_signer_signed(e, "A", SignatureLevel::ades, "x", 8).error().message(),
            "A lezárt vagy visszavont boríték már nem írható alá.");

  EnvelopeDto one =
      envelope_with({signer("P", SignerRole::preparer, 1), signer("S", SignerRole::signer, 2)});
  EXPECT_EQ(reconcile_after_signer_signed(one, "Z", SignatureLevel::ades, "x", 1).error().message(),
            "Ismeretlen aláíró ID: Z");
  // S signs while the preparer with the lower order is still pending. That works because the
  // envelope is not sequential, and this one signature completes it because a preparer has no
  // signing role.
  ASSERT_TRUE(reconcile_after_signer_signed(one, "S", SignatureLevel::ades, "x", 1));
  EXPECT_EQ(one.status, S::completed);
}

TEST(AuditChain, AppendVerifyAndTamper) {
  std::vector<TessorinAuditEntry> chain;
  EXPECT_TRUE(verify_audit_chain(chain));
  auto first =
      append_audit_chain(chain, "env_1", "local-operator", "envelope_created", "title=T", "", 1);
  auto second = append_audit_chain(chain, "env_1", "local-operator", "sent", "a|b", "ab", 2);
  append_audit_chain(chain, "env_1", "local-operator", "signed", "", "", 3);
  EXPECT_EQ(first.prev_hash, kAuditGenesisMarker);
  EXPECT_EQ(second.prev_hash, first.entry_hash);
  EXPECT_TRUE(first.id.starts_with("siglog_"));
  EXPECT_EQ(first.entry_hash.size(), 64u);
  EXPECT_TRUE(verify_audit_chain(chain));
  // The JSON form has to give back each hashed field exactly, or a chain read from it would stop
  // verifying.
  auto round_trip =
      base::json::read_json<std::vector<TessorinAuditEntry>>(base::json::to_json(chain));
  ASSERT_TRUE(round_trip);
  EXPECT_TRUE(verify_audit_chain(*round_trip));

  // Alters one field of the middle entry per turn, 0 to 6 the texts and 7 the time, and leaves
  // entry_hash as it was. The edited prev_hash fails at the link, the others at the entry's own
  // hash.
  for (int field = 0; field < 8; ++field) {
    auto copy = chain;
    auto& e = copy[1];
    std::string* texts[] = {&e.id,      &e.envelope_id, &e.actor,    &e.action,
                            &e.details, &e.doc_sha256,  &e.prev_hash};
    if (field < 7)
      *texts[field] += "x";
    else
      e.created_at_ms += 1;
    EXPECT_FALSE(verify_audit_chain(copy)) << field;
  }
  auto without_middle = chain;
  // The third entry now follows the first but still names the second one's hash.
  without_middle.erase(without_middle.begin() + 1);
  EXPECT_FALSE(verify_audit_chain(without_middle));
  auto without_first = chain;
  without_first.erase(without_first.begin());
  EXPECT_FALSE(verify_audit_chain(without_first)) << "a short chain must start at the genesis";
  // The last entry is used so that no later link can be what fails: the hash comparison itself is
  // case-sensitive.
  auto upper = chain;
  for (auto& c : upper[2].entry_hash) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(verify_audit_chain(upper));
}

TEST(AuditChain, StaysVerifiableAfterTheCapTrimsIt) {
  std::vector<TessorinAuditEntry> chain;
  auto first = append_audit_chain(chain, "e", "a", "x", "", "", 0);
  // With the entry above, 2001 are appended, so exactly one is trimmed. The front is now the entry
  // of i = 1, whose prev_hash is first.entry_hash and not the genesis marker.
  for (std::uint64_t i = 1; i <= kAuditChainCap; ++i)
    append_audit_chain(chain, "e", "a", "x", "", "", i);
  ASSERT_EQ(chain.size(), kAuditChainCap);
  EXPECT_NE(chain.front().id, first.id);
  EXPECT_TRUE(verify_audit_chain(chain));
  chain[500].details = "changed";
  EXPECT_FALSE(verify_audit_chain(chain));
}

TEST(SignerToken, HashIsSha256Hex) {
  EXPECT_EQ(hash_signer_token_sha256(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace varmello::sign
