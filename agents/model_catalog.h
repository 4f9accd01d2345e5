#pragma once
// The model catalogue as the interface sees it: each registry row judged for this host
// ("optimal", "tight" or "incompatible", with a Hungarian reason, the missing dependencies and
// the sandbox verdict of its weights). Nothing of the judgement is stored.

#include <string>
#include <vector>

#include "agents/model_sandbox.h"
#include "base/json.h"
#include "monitor/records.h"
#include "vault/agents/agent_records.h"

namespace varmello::agents {

struct ModelCatalogViewDto {
  std::string id;
  std::string name;
  std::string family;
  std::string category;
  std::string provider;
  std::string format;
  std::string quantization;
  std::string parameters_label;
  std::uint32_t min_ram_gb = 0;
  std::uint32_t min_vram_gb = 0;
  double disk_gb = 0;
  bool requires_apple_silicon = false;
  std::vector<std::string> os_support;
  std::vector<std::string> dependencies;
  std::string quendrial_vurad_path;
  std::string download_url;
  std::string sha256;
  std::string license;
  std::string description;
  std::string local_path;
  bool installed = false;
  std::string download_status;
  std::uint32_t download_progress = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  std::string verdict;
  std::string verdict_reason;
  std::vector<std::string> missing_dependencies;
  std::string sandbox_verdict;
};
VARMELLO_RECORD(ModelCatalogViewDto, JREQ(id), JREQ(name), JREQ(family), JREQ(category),
                JREQ(provider), JREQ(format), JREQ(quantization), JREQ(parameters_label),
                JREQ(min_ram_gb), JREQ(min_vram_gb), JREQ(disk_gb), JREQ(requires_apple_silicon),
                JREQ(os_support), JREQ(dependencies), JREQ(quendrial_vurad_path),
                JREQ(download_url), JREQ(sha256), JREQ(license), JREQ(description),
                JREQ(local_path), JREQ(installed), JREQ(download_status), JREQ(download_progress),
                JREQ(created_at_ms), JREQ(updated_at_ms), JREQ(verdict), JREQ(verdict_reason),
                JREQ(missing_dependencies), JREQ(sandbox_verdict));

// Pure: no file, database or clock.
ModelCatalogViewDto evaluate_model_compatibility(const vault::LocalModelCatalogItemDto& row,
                                                 const monitor::HostHardwareProfileDto& host,
                                                 const ModelSandboxPolicyDto& policy);

}  // namespace varmello::agents
