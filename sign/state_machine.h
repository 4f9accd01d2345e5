#pragma once
// The envelope's life: the status transitions, the check before sending, the bookkeeping after
// a signer has signed, the invitation-token hash and the hash-chained audit log. Pure functions
// over the records handed to them: no I/O, no clock (callers pass the time).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

// The prev_hash of a chain's first entry.
inline constexpr std::string_view kAuditGenesisMarker = "GENESIS";
// The chain keeps at most this many entries, dropping the oldest.
inline constexpr std::size_t kAuditChainCap = 2000;

bool is_transition_allowed(EnvelopeStatus from, EnvelopeStatus to);

// completed, declined, voided and expired: no transition leaves them, and the envelope's
// signers, fields and document stay as they were when it closed.
bool is_closed_status(EnvelopeStatus status);
// The refusal of a signature on a closed (completed, voided, declined, expired) envelope.
inline constexpr std::string_view kClosedEnvelopeRefusal =
    "A lezárt vagy visszavont boríték már nem írható alá.";

// Moves the envelope to `target` (stamping updated_at_ms, and completed_at_ms for completed);
// an unlisted change fails and leaves the envelope as it was.
base::Result<void> transition_envelope(EnvelopeDto& envelope, EnvelopeStatus target,
                                       std::uint64_t now_ms);

base::Result<void> validate_envelope_ready_to_send(const EnvelopeDto& envelope);

// Records the signer's signature and moves the envelope to partially_signed or completed.
base::Result<void> reconcile_after_signer_signed(EnvelopeDto& envelope, std::string_view signer_id,
                                                 SignatureLevel level, std::string_view provider,
                                                 std::uint64_t now_ms);

std::string hash_signer_token_sha256(std::string_view token);

// The BLAKE3 hash of the entry's eight other fields joined by "|".
std::string audit_entry_hash(const TessorinAuditEntry& entry);

TessorinAuditEntry append_audit_chain(std::vector<TessorinAuditEntry>& chain,
                                      std::string_view envelope_id, std::string_view actor,
                                      std::string_view action, std::string_view details,
                                      std::string_view doc_sha256, std::uint64_t created_at_ms);

// True when every entry's hash is its own and each links to the one before. A chain that the
// cap has trimmed starts from its oldest kept entry's recorded prev_hash; a chain that still
// holds fewer entries than the cap must start at the genesis marker.
bool verify_audit_chain(const std::vector<TessorinAuditEntry>& chain);

}  // namespace varmello::sign
