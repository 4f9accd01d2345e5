// GET "/api/network/compliance-report": the machine's data-sovereignty posture for an auditor,
// as JSON or as a Markdown page. Read-only; every failure inside falls back to a stated value.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "auth/egress_guard.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "sync/config/static_peers.h"
#include "vault/audit_chain.h"
#include "vault/privacy/device_keys.h"

namespace varmello::daemon {

namespace {

// Used by the JSON report only. The Markdown table spells out its own, longer text, so a change
// here does not reach it.
constexpr std::string_view kZkCloudAead = "QVZK1 (ChaCha20-Poly1305 + BLAKE3)";
constexpr std::string_view kQueueShardCrypto = "mlkem768_x25519_blake3_chacha20";

struct ComplianceReportQuery {
  std::optional<std::string> format;
};
VARMELLO_RECORD(ComplianceReportQuery, JDEF(format));

// What the blocking task brings back from the vault. The defaults are also what the report shows
// if that task fails: locked, no chain result, no key.
struct VaultFacts {
  bool unlocked = false;
  std::optional<vault::AuditChainVerifyDto> chain;
  std::optional<std::string> pq_key_id;
};

// Both renderers read nothing but this struct and the constants, so the two formats describe the
// same moment. The handler fills it completely before it picks one.
struct ComplianceFacts {
  std::uint64_t generated_at_ms = 0;
  sync::NetworkSovereigntyMode mode = sync::NetworkSovereigntyMode::EuVeyrholt;
  bool mesh_hub_enabled = false;
  std::size_t static_peers = 0;
  std::uint64_t blocked = 0;
  VaultFacts vault;

  bool zero_internet() const { return mode == sync::NetworkSovereigntyMode::LocalOnly; }
  // False both for a chain that failed verification and for one that gave no result; in the second
  // case the entry count is 0 and the head hash is empty.
  bool chain_valid() const { return vault.chain && vault.chain->valid; }
  std::uint64_t chain_entries() const { return vault.chain ? vault.chain->total_entries : 0; }
  std::string chain_head() const { return vault.chain ? vault.chain->head_hash : ""; }
};

// std::to_string would print a bool as 1 or 0; the Markdown page is to show the same words as the
// JSON.
std::string text_of(bool value) { return value ? "true" : "false"; }

// Each call of line adds one newline, so line("") makes the empty line that separates the list,
// the heading and the table from each other.
std::string markdown_report(const ComplianceFacts& facts) {
  std::string out;
  auto line = [&out](std::string text) { out += text + "\n"; };
  line("# Quendrial Zozuz · Zero-Cloud & GDPR Compliance Report");
  line("");
  line("- **Version:** `" + std::string(kProgramVersion) + "`");
  line("- **Generated (Unix ms):** `" + std::to_string(facts.generated_at_ms) + "`");
  line("- **Network Sovereignty Mode:** `" + std::string(sync::mode_text(facts.mode)) + "`");
  line("- **Zero-Internet Kill Switch Enforced:** `" + text_of(facts.zero_internet()) + "`");
  line("- **Local Mesh Hub Enabled:** `" + text_of(facts.mesh_hub_enabled) + "`");
  line("- **Static VPN / LAN Mesh Peers:** `" + std::to_string(facts.static_peers) + "`");
  line("- **Blocked Outbound Egress Attempts (Session):** `" + std::to_string(facts.blocked) + "`");
  line("");
  line("## Cryptographic Guarantees (GDPR Art. 25 & Art. 32)");
  line("");
  // The header, the delimiter row and the rows below must follow each other without an empty line,
  // or Markdown ends the table there.
  line("| Control | Status / Algorithm |");
  line("|---|---|");
  line("| Cloud Sync & Profile Envelope | `QVZK1 (ChaCha20-Poly1305 + BLAKE3 + Argon2id)` |");
  line("| Post-Quantum Vault & Queue Shards | `NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20 (" +
       std::string(kQueueShardCrypto) + ")` |");
  // Without a key id the page shows this placeholder text, where the JSON report has null.
  line("| PQ Key ID | `" + facts.vault.pq_key_id.value_or("vault-locked") + "` |");
  line("| Local Vault Unlocked | `" + text_of(facts.vault.unlocked) + "` |");
  line("| Local PII & Secret Redaction | `Irreversible Secrets + Salted BLAKE3 TokenVault` |");
  line("| Tamper-Evident Audit Chain | `valid=" + text_of(facts.chain_valid()) + "` (`" +
       std::to_string(facts.chain_entries()) + "` entries) |");
  line("| Audit Chain Head BLAKE3 | `" + facts.chain_head() + "` |");
  return out;
}

// Counts and flags stay JSON numbers and booleans here. nlohmann::json sorts object keys by
// default, so the order written below is not the order in the output.
std::string json_report(const ComplianceFacts& facts) {
  nlohmann::json report = {
      {"version", std::string(kProgramVersion)},
      {"generated_at_ms", facts.generated_at_ms},
      {"sovereignty_mode", std::string(sync::mode_text(facts.mode))},
      {"zero_internet_enforced", facts.zero_internet()},
      {"mesh_hub_enabled", facts.mesh_hub_enabled},
      {"static_vpn_peers_count", facts.static_peers},
      {"blocked_egress_count", facts.blocked},
      {"zk_cloud_aead", std::string(kZkCloudAead)},
      {"queue_shard_crypto", std::string(kQueueShardCrypto)},
      {"pq_key_id",
       facts.vault.pq_key_id ? nlohmann::json(*facts.vault.pq_key_id) : nlohmann::json(nullptr)},
      {"vault_unlocked", facts.vault.unlocked},
      {"audit_chain_valid", facts.chain_valid()},
      {"audit_chain_entries", facts.chain_entries()},
      {"audit_chain_head_hash", facts.chain_head()},
  };
  // With the default handler, dump throws on a string that is not valid UTF-8; replace puts U+FFFD
  // in its place, so the report is still delivered. The -1 keeps it on one line.
  return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// A bad query is answered before anything is gathered. The profile and counters are then read
// directly, while the vault work, which includes verifying the audit chain, goes through
// blocking_task.
http::HandlerResult network_compliance_report_handler(AppState& state, http::Request& request) {
  auto query = http::query<ComplianceReportQuery>(request);
  if (!query) co_return std::move(query).error();
  ComplianceFacts facts;
  sync::NetworkSovereigntyProfile profile = load_network_profile(state);
  facts.mode = profile.mode;
  facts.mesh_hub_enabled = profile.mesh_hub_enabled;
  facts.static_peers = sync::load_static_vpn_peers(network_config_dir(state)).size();
  // A state without an audit log reports 0 blocked calls.
  facts.blocked = state.egress_audit ? state.egress_audit->snapshot().total_blocked : 0;
  // The task owns its own clone of the vault handle instead of reaching into state. Its reads are
  // independent: if the chain gives no result, the key is still looked up.
  auto work = [vault = state.vault.clone()]() mutable {
    VaultFacts found;
    found.unlocked = vault.is_unlocked();
    if (auto chain = vault::verify_audit_chain(vault)) found.chain = std::move(*chain);
    if (auto key = vault::device_hybrid_pq_public_key(vault)) found.pq_key_id = key->key_id;
    return found;
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (outcome) facts.vault = std::move(*outcome);
  // Stamped after the vault task, so the time marks the end of the gathering, not the arrival of
  // the request.
  facts.generated_at_ms = base::unix_ms();

  // Case and surrounding blanks are ignored, so " MD " selects Markdown. A missing or unknown
  // format, such as "pdf", gets JSON rather than an error.
  std::string format =
      base::ascii_lowercase(base::trim_white_space(query->format.value_or("json")));
  if (format == "markdown" || format == "md") {
    co_return http::bytes_response("text/markdown; charset=utf-8", markdown_report(facts));
  }
  co_return http::json_text_response(json_report(facts));
}

}  // namespace varmello::daemon
