/*
 * Decides which status an envelope may take next, checks it before sending, records signatures and
 * keeps a hash-linked log. Status changes made here go through transition_envelope(), which asks
 * is_transition_allowed(); reconcile_after_signer_signed() ends in it too. The audit half stands
 * apart: append_audit_chain() and verify_audit_chain() share audit_entry_hash(), so that both hash
 * the same fields in the same order.
 */
#include "sign/state_machine.h"

#include <fmt/format.h>
#include <algorithm>
#include <utility>

#include "base/email_address.h"
#include "base/ids.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "sign/blank_text_internal.h"

namespace varmello::sign {
namespace {

using S = EnvelopeStatus;

struct Transition {
  S from;
  std::vector<S> to;
};

// Built once, on the first call, and shared from then on. completed, declined, voided and expired
// have no row, which is what makes them final, and is_closed_status() has to name the same four.
// failed has a row but stands in no list, so no other status leads to it.
const std::vector<Transition>& transition_table() {
  static const std::vector<Transition> table = {
      {S::draft, {S::ready_for_review, S::sent, S::partially_signed, S::completed, S::voided}},
      {S::ready_for_review, {S::draft, S::sent, S::partially_signed, S::completed, S::voided}},
      {S::sent,
       {S::in_progress, S::partially_signed, S::completed, S::declined, S::voided, S::expired}},
      {S::in_progress, {S::partially_signed, S::completed, S::declined, S::voided, S::expired}},
      {S::partially_signed, {S::completed, S::declined, S::voided, S::expired}},
      {S::failed, {S::draft, S::sent}},
  };
  return table;
}

constexpr std::string_view kDapCompanyMessage =
    "A DÁP eAláírás céges és vállalkozói aláírásra nem használható. A Digitális Állampolgárság "
    "Program (DÁP) eAláírása a Dáptv. alapján kizárólag magánszemélyként, magáncélú "
    "jognyilatkozatokhoz használható. Cégképviseleti, szervezeti vagy egyéni vállalkozói "
    "minőségben történő aláíráshoz válassz üzleti bizalmi szolgáltatót (Netlock, Microsec "
    "e-Szignó vagy FlintSign) — a másik fél ettől függetlenül továbbra is aláírhat "
    "magánszemélyként DÁP-pal.";

}  // namespace

bool is_closed_status(EnvelopeStatus status) {
  return status == S::completed || status == S::declined || status == S::voided ||
         status == S::expired;
}

bool is_transition_allowed(EnvelopeStatus from, EnvelopeStatus to) {
  // Staying put is allowed although no row lists its own status. The second of three signatures
  // relies on this, since it moves partially_signed to partially_signed.
  if (from == to) return true;
  for (const auto& row : transition_table()) {
    if (row.from == from) return std::ranges::find(row.to, to) != row.to.end();
  }
  return false;
}

base::Result<void> transition_envelope(EnvelopeDto& envelope, EnvelopeStatus target,
                                       std::uint64_t now_ms) {
  if (!is_transition_allowed(envelope.status, target)) {
    return base::Error::invalid(fmt::format("Érvénytelen Tessorin állapotátmenet: '{}' -> '{}'",
                                            base::json::enum_text(envelope.status),
                                            base::json::enum_text(target)));
  }
  envelope.status = target;
  envelope.updated_at_ms = now_ms;
  if (target == S::completed) envelope.completed_at_ms = now_ms;
  return base::ok();
}

base::Result<void> validate_envelope_ready_to_send(const EnvelopeDto& envelope) {
  if (is_blank(envelope.title)) return base::Error::invalid("A boríték címe nem lehet üres.");
  if (envelope.signers.empty()) {
    return base::Error::invalid("Legalább egy címzettet / aláírót meg kell adni küldés előtt.");
  }
  // Signers are taken one at a time, each through all the tests, so the error reported is the
  // first failing signer's first problem.
  for (const auto& signer : envelope.signers) {
    if (is_blank(signer.name) || is_blank(signer.email)) {
      return base::Error::invalid("Minden szereplőhöz kötelező a név és az e-mail cím megadása.");
    }
    // The invitation goes to this address: a list written into it would reach every address
    // on it, the document attached.
    TRY(base::check_email_address(base::trim_white_space(signer.email)));
    if (envelope.provider_kind == ProviderKind::dap_b2c &&
        signer.legal_capacity == LegalCapacity::company) {
      return base::Error::invalid(std::string(kDapCompanyMessage));
    }
  }
  return base::ok();
}

base::Result<void> reconcile_after_signer_signed(EnvelopeDto& envelope, std::string_view signer_id,
                                                 SignatureLevel level, std::string_view provider,
                                                 std::uint64_t now_ms) {
  // Comes before the look-up, so a closed envelope gives this refusal even for an unknown signer
  // id, and no signer record is altered.
  if (is_closed_status(envelope.status)) {
    return base::Error::conflict(std::string(kClosedEnvelopeRefusal));
  }
  auto found = std::ranges::find_if(envelope.signers,
                                    [&](const SignerRecord& s) { return s.id == signer_id; });
  if (found == envelope.signers.end()) {
    return base::Error::not_found(fmt::format("Ismeretlen aláíró ID: {}", signer_id));
  }
  if (envelope.sequential_order) {
    for (const auto& other : envelope.signers) {
      if (other.id == signer_id || !is_signing_role(other.role)) continue;
      // Only a smaller signing_order blocks. With orders 1, 2, 2, both signers at 2 wait for the
      // first and may then sign in either order; a role that doesn't sign holds nobody up, as the
      // line above skips it.
      if (other.signing_order < found->signing_order && other.status != "signed") {
        return base::Error::conflict(
            "Szekvenciális aláírási lánc: egy korábbi aláíró még nem véglegesítette az "
            "aláírását.");
      }
    }
  }
  found->status = "signed";
  found->signed_at_ms = now_ms;
  found->signature_level_applied = level;
  found->provider_used = std::string(provider);
  // Has to run after the signer's own record is set, or the last signature would still count as
  // open. Roles that don't sign are passed over, so a pending one doesn't hold back completion.
  bool all_signed = std::ranges::all_of(envelope.signers, [](const SignerRecord& s) {
    return !is_signing_role(s.role) || s.status == "signed";
  });
  return transition_envelope(envelope, all_signed ? S::completed : S::partially_signed, now_ms);
}

std::string hash_signer_token_sha256(std::string_view token) {
  return crypto::to_hex(crypto::sha256(token));
}

// entry_hash is left out because it is the result; prev_hash goes in, which ties each hash to the
// entries before it. Changing the field order or the separator would make chains hashed earlier
// fail verification.
std::string audit_entry_hash(const TessorinAuditEntry& entry) {
  std::string input =
      fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", entry.id, entry.envelope_id, entry.actor, entry.action,
                  entry.details, entry.doc_sha256, entry.prev_hash, entry.created_at_ms);
  return crypto::to_hex(crypto::blake3(input));
}

TessorinAuditEntry append_audit_chain(std::vector<TessorinAuditEntry>& chain,
                                      std::string_view envelope_id, std::string_view actor,
                                      std::string_view action, std::string_view details,
                                      std::string_view doc_sha256, std::uint64_t created_at_ms) {
  TessorinAuditEntry entry;
  entry.id = "siglog_" + base::new_uuid_v4();
  entry.envelope_id = std::string(envelope_id);
  entry.actor = std::string(actor);
  entry.action = std::string(action);
  entry.details = std::string(details);
  entry.doc_sha256 = std::string(doc_sha256);
  entry.prev_hash = chain.empty() ? std::string(kAuditGenesisMarker) : chain.back().entry_hash;
  entry.created_at_ms = created_at_ms;
  // Needs the fields above filled in, prev_hash included: one set later would not be covered, and
  // the entry would fail its own check.
  entry.entry_hash = audit_entry_hash(entry);
  chain.push_back(entry);
  // At 2001 entries one is erased from the front. The links between the kept entries stay whole,
  // while the new front names the hash of an entry that is gone, which verify_audit_chain() allows
  // for.
  if (chain.size() > kAuditChainCap) {
    chain.erase(chain.begin(),
                chain.begin() + static_cast<std::ptrdiff_t>(chain.size() - kAuditChainCap));
  }
  return entry;
}

bool verify_audit_chain(const std::vector<TessorinAuditEntry>& chain) {
  if (chain.empty()) return true;
  // Only a chain at the cap can have lost its oldest entries; a shorter one that does not
  // start at the genesis marker was cut by something else.
  std::string expected =
      chain.size() >= kAuditChainCap ? chain.front().prev_hash : std::string(kAuditGenesisMarker);
  for (const auto& entry : chain) {
    // The two tests catch different changes: this one a break between neighbours, such as a
    // missing middle entry, the next one an entry whose own fields were altered.
    if (entry.prev_hash != expected) return false;
    if (audit_entry_hash(entry) != entry.entry_hash) return false;
    expected = entry.entry_hash;
  }
  return true;
}

}  // namespace varmello::sign
