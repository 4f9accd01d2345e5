#include "daemon/drives/drive_profile_push.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/http_client.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "vault/superapp/snapshot_export.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCloudProfilePath = "/api/v1/vurad-sync";

using ChatRoomShown = std::function<bool(const vault::TalkChannelDto&)>;

// The snapshot of the arrays the mask chooses, the drives always among them; a failed export
// keeps the snapshot the profile carried, already cut to the mask's tables.
void put_snapshot_with_drives(vault::VaultManager& vault, profile::VuradProfileConfig& document,
                              const ChatRoomShown& shown) {
  vault::SnapshotExportScope scope = profiles::snapshot_scope_from_mask(document.sync_mask);
  scope.drives = true;
  if (auto snapshot = vault::export_superapp_snapshot(vault, scope)) {
    profiles::leave_out_hidden_rooms(*snapshot, shown);
    document.sections.superapp_snapshot = std::move(*snapshot);
  }
}

// Filters the profile by its mask, adds the drives and seals it for the cloud.
auto seal_task(const vault::VaultManager& vault, profile::VuradProfileConfig document,
               std::string account, ChatRoomShown shown) {
  return [vault = vault.clone(), document = std::move(document), account = std::move(account),
          shown = std::move(shown)]() mutable -> base::Result<std::string> {
    profile::VuradProfileConfig outgoing = profile::local_document_for_cloud(document);
    put_snapshot_with_drives(vault, outgoing, shown);
    auto sealed = TRY(profile::seal_profile_for_cloud(vault, account, std::move(outgoing)));
    return base::json::to_json(sealed);
  };
}

auto save_etag_task(fs::path path, std::string etag) {
  return [path = std::move(path), etag = std::move(etag)] {
    return profile::update_profile_file(path, [&](profile::VuradProfileConfig& document) {
      document.etag = etag;
      return base::ok();
    });
  };
}

}  // namespace

boost::asio::awaitable<std::string> active_profile_account(AppState& state) {
  auto sub = co_await profiles::resolve_active_profile_sub(state);
  if (!sub || base::trim_white_space(*sub).empty()) co_return std::string();
  co_return std::move(*sub);
}

boost::asio::awaitable<void> push_profile_after_drive_backup(AppState& state,
                                                             const auth::HttpClient& client,
                                                             std::string access_token) {
  // The active profile as every profile user sees it; none when the workspaces cannot be read.
  const auto active = co_await profiles::active_profile_path(state);
  std::string account = active.sub.value_or("");
  if (base::trim_white_space(account).empty()) account.clear();
  auto loaded = co_await profiles::load_enriched_profile(state);
  if (!loaded) co_return;
  const fs::path path = active.path;
  const profile::VuradProfileConfig document = std::move(*loaded);
  if (!document.sync_mask.cloud_sync_enabled) co_return;

  std::string target;
  if (auto endpoint = profile::validate_cloud_endpoint(document.cloud_endpoint_url)) {
    target = std::move(*endpoint);
  } else {
    target = state.cloud_base_url + std::string(kCloudProfilePath);
  }
  // Written only over the copy this machine last saw (its etag), or, when it has seen none,
  // only where no copy exists yet: a newer copy from another machine is never overwritten.
  std::optional<std::string> local_etag;
  if (document.etag && !base::trim_white_space(*document.etag).empty()) {
    local_etag = std::string(base::trim_white_space(*document.etag));
  }
  // The cloud copy carries no private room the local user is not shown, as every other
  // snapshot of the profile does.
  ChatRoomShown shown;
  if (state.chat_rooms_shown_to_local_user)
    shown = co_await state.chat_rooms_shown_to_local_user(state);
  auto seal = seal_task(state.vault, document, account, std::move(shown));
  auto body = co_await blocking_task(std::move(seal));
  if (!body || !*body) co_return;

  auth::HttpRequest request{.method = "PUT",
                            .url = target,
                            .headers = {{"Authorization", "Bearer " + access_token, true},
                                        {"Content-Type", "application/json"},
                                        {"x-quendrial-zk-aead", std::string(kZkAeadHeaderValue)}},
                            .body = std::move(**body),
                            .max_body_bytes = profile::kCloudProfileWriteAnswerLimit};
  if (local_etag) {
    request.headers.push_back({"If-Match", *local_etag});
  } else {
    request.headers.push_back({"If-None-Match", "*"});
  }
  // An answer longer than the bound ends the transfer as a failed write, and no etag is taken.
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return;
  if (!answer->success()) {
    base::log_info("drive backup left the cloud profile alone",
                   {{"status", std::to_string(answer->status)}});
    co_return;
  }
  auto etag = answer->header("etag");
  if (!etag || etag->empty()) co_return;
  auto save = save_etag_task(path, std::string(*etag));
  (void)co_await blocking_task(std::move(save));
}

}  // namespace varmello::daemon
