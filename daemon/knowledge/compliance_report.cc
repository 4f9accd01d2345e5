/*
 * Builds the compliance report: a Hungarian Markdown text plus the same figures as JSON fields.
 * The handler gathers the machine label and network mode, then a blocking task reads the vault's
 * statistics, counts, file safety and audit chain. `build_compliance_report_payload` turns these
 * into the answer without touching the vault, so equal inputs give an equal report.
 */
#include "daemon/knowledge/compliance_report.h"

#include <string_view>

#include "crypto/blake3.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/machine_label.h"
#include "daemon/http/api_error.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "daemon/network/egress.h"
#include "vault/connectors/channel_store.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/knowledge/confidential_enclaves.h"
#include "vault/knowledge/watch_rules.h"
#include "vault/roles/role_store.h"

namespace varmello::daemon {
namespace {

std::string n(std::uint64_t value) { return std::to_string(value); }

// A list that could not be read counts as 0, so these side figures never stop the report. A 0
// therefore means "none" or "not readable".
template <class List>
std::uint64_t count_or_zero(const base::Result<List>& list) {
  return list ? static_cast<std::uint64_t>(list->size()) : 0;
}

}  // namespace

// `now_ms` is passed in rather than read here, which keeps the text and its hash reproducible for
// given inputs.
nlohmann::json build_compliance_report_payload(
    const std::string& machine, const std::string& network_mode, const vault::BrainStatsDto& stats,
    const ComplianceCounts& counts, const vault::AssetSafetyReportDto& safety,
    const vault::AuditChainVerifyDto& audit, std::uint64_t now_ms) {
  // A broken chain does not stop the report; it changes this line to a warning and sets
  // `audit_chain_valid` to false.
  const std::string status =
      audit.valid ? "HITELESÍTETT (Ép BLAKE3 lánc)" : "FIGYELMEZTETÉS (Lánctörés észlelve)";
  // Most figures appear here and again as JSON fields below, so a new or changed figure has to be
  // edited in both places.
  const std::string report =
      "# Quendrial Zozuz · EU GDPR & Vállalati Adatvagyon Audit Riport\n"
      "\n"
      "- **Gép:** " +
      machine +
      "\n"
      "- **Hálózati Szuverenitási Mód:** `" +
      network_mode +
      "`\n"
      "- **Generálva (UNIX ms):** `" +
      n(now_ms) +
      "`\n"
      "\n"
      "## 1. Kriptográfiai Integritás & Tamper-Evident Audit Lánc\n"
      "- **Audit lánc állapota:** " +
      status +
      "\n"
      "- **Audit bejegyzések száma:** " +
      n(audit.total_entries) + " (`" + audit.head_hash +
      "`)\n"
      "- **Post-Quantum védelem:** `NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20-Poly1305` · "
      "Blind RAM enklávék: " +
      n(counts.enclaves) +
      "\n"
      "\n"
      "## 2. Ysmerwood Vállalati Adatvagyon & PII Védelem\n"
      "- **Indexelt dokumentumok:** " +
      n(stats.total_docs) + " db (" + n(stats.total_bytes) +
      " bájt)\n"
      "- **Tokenizált PII kulcspárok (visszafejthető zárt Vaultból):** " +
      n(stats.total_pii_tokens) +
      " db\n"
      "- **Végleg eltávolított titkok (API kulcsok / jelszavak):** " +
      n(stats.total_secrets_redacted) +
      " db\n"
      "- **Ütemezett háttér-crawler szabályok:** " +
      n(counts.watchers) +
      " db\n"
      "- **Gantrell szerepkörök / Draevolinth csatornák:** " +
      n(counts.roles) + " szerepkör · " + n(counts.channels) +
      " csatorna\n"
      "\n"
      "## 3. 3-2-1 Vállalati Adatbiztonsági Mérés\n"
      "- **Összes leltározott fájl:** " +
      n(safety.total_files) + " db (Red: " + n(safety.red_files) +
      " · Yellow: " + n(safety.yellow_files) + " · Green 3-2-1 védett: " + n(safety.green_files) +
      ")\n"
      "- **Csatlakoztatott kötetek / Független médiák:** " +
      n(safety.total_volumes) + " kötet · " + n(safety.distinct_media_count) + " adathordozó\n";
  // The default nlohmann object sorts its keys, so the order of these assignments does not show in
  // the output.
  nlohmann::json payload = nlohmann::json::object();
  payload["generated_at_ms"] = now_ms;
  payload["machine"] = machine;
  payload["network_mode"] = network_mode;
  payload["vault_unlocked"] = stats.vault_unlocked;
  payload["audit_chain_valid"] = audit.valid;
  payload["audit_total_entries"] = audit.total_entries;
  payload["audit_head_hash"] = audit.head_hash;
  payload["total_docs"] = stats.total_docs;
  payload["total_bytes"] = stats.total_bytes;
  payload["total_pii_tokens"] = stats.total_pii_tokens;
  payload["total_secrets_redacted"] = stats.total_secrets_redacted;
  payload["watchers_count"] = counts.watchers;
  payload["enclaves_count"] = counts.enclaves;
  payload["roles_count"] = counts.roles;
  payload["channels_count"] = counts.channels;
  payload["safety_total_files"] = safety.total_files;
  payload["safety_red_files"] = safety.red_files;
  payload["safety_yellow_files"] = safety.yellow_files;
  payload["safety_green_files"] = safety.green_files;
  // The hash covers exactly the bytes stored as `markdown_report`. To check it, hash that string
  // after JSON decoding; the escaped form gives another value. The other fields are not covered.
  payload["report_blake3"] = crypto::to_hex(crypto::blake3(std::string_view(report)));
  payload["markdown_report"] = report;
  return payload;
}

http::HandlerResult brain_compliance_report_handler(AppState& state, http::Request&) {
  const std::string machine = local_machine_label();
  const std::string mode(sync::mode_debug_name(load_network_profile(state).mode));
  // The task owns a cloned vault handle and copies of both strings, so it refers neither to
  // `state` nor to the coroutine's locals.
  auto task = [vault = state.vault.clone(), machine, mode]() mutable -> base::Result<std::string> {
    // TRY ends the task with the error: without statistics, safety figures or an audit result
    // there is no report.
    const vault::BrainStatsDto stats = TRY(vault::brain_stats(vault));
    // Designated initializers must follow the order in which ComplianceCounts declares its
    // members.
    ComplianceCounts counts{
        .watchers = count_or_zero(vault::list_brain_watch_rules(vault)),
        .enclaves = vault::count_confidential_enclaves(vault).value_or(0),
        .roles = count_or_zero(vault::list_roles(vault)),
        .channels = count_or_zero(vault::list_connect_channels(vault)),
    };
    const vault::AssetSafetyReportDto safety =
        TRY(vault::asset_safety_report(vault, std::string("all"), 200));
    // Fails only when the check could not be carried out. A chain found broken is a successful
    // result with `valid` false.
    const vault::AuditChainVerifyDto audit = TRY(vault::verify_audit_chain(vault));
    // The time comes from the vault's clock after the reads above, and one value serves both the
    // text and `generated_at_ms`.
    return build_compliance_report_payload(machine, mode, stats, counts, safety, audit,
                                           vault.now_ms())
        .dump();
  };
  auto json = co_await blocking_value(std::move(task), 500);
  if (!json) co_return std::move(json).error();
  // The task already serialized the payload, so the text is moved into the response as it is.
  co_return http::json_text_response(std::move(*json));
}

}  // namespace varmello::daemon
