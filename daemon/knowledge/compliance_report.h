#pragma once
// The compliance report: the audit chain's state, the knowledge base's totals, the counts of
// watch rules, enclaves, roles and connector channels, and the catalog's 3-2-1 totals, as JSON
// and as a Markdown report with its BLAKE3 digest.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "vault/audit_chain.h"
#include "vault/catalog/redundancy.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::daemon {

struct ComplianceCounts {
  std::uint64_t watchers = 0;
  std::uint64_t enclaves = 0;
  std::uint64_t roles = 0;
  std::uint64_t channels = 0;
};

nlohmann::json build_compliance_report_payload(
    const std::string& machine, const std::string& network_mode, const vault::BrainStatsDto& stats,
    const ComplianceCounts& counts, const vault::AssetSafetyReportDto& safety,
    const vault::AuditChainVerifyDto& audit, std::uint64_t now_ms);

}  // namespace varmello::daemon
