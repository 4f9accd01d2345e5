#pragma once
// The local model registry (`model_registry`): the built-in entries the schema books at every
// open, and the entries the user adds or edits. An edit never touches an entry's local state
// (folder, installed flag, download status and progress): only the download-state update does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::vault {

class VaultManager;

// The cloud address of an entry: "https://<cloud host>/models/<category>/<id>".
std::string default_model_cloud_address(std::string_view category, std::string_view id);

base::Result<std::vector<LocalModelCatalogItemDto>> list_model_catalog(VaultManager& vault);
base::Result<std::optional<LocalModelCatalogItemDto>> get_model_catalog_item(VaultManager& vault,
                                                                             std::string_view id);
// Fails with "Model name cannot be empty"; a blank id makes "mdl_" + 32 hex.
base::Result<LocalModelCatalogItemDto> upsert_model_catalog_item(VaultManager& vault,
                                                                 UpsertModelCatalogReq request);
base::Result<bool> delete_model_catalog_item(VaultManager& vault, std::string_view id);
// Nothing when no entry has the id.
base::Result<std::optional<LocalModelCatalogItemDto>> update_model_download_state(
    VaultManager& vault, std::string_view id, bool installed, std::string_view download_status,
    std::uint32_t download_progress, std::string_view local_path);

}  // namespace varmello::vault
