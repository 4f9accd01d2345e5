// POST "/api/updates/install" and GET "/api/updates/progress".

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/updates/update_status.h"
#include "daemon/updates/updates_handlers.h"
#include "updates/update_download.h"

namespace varmello::daemon {

namespace {

struct InstallUpdateReq {
  std::string download_url;
  std::optional<std::string> asset_name;
  std::optional<std::string> tag;
  std::optional<bool> silent;
  std::optional<bool> stage_only;
};
VARMELLO_RECORD(InstallUpdateReq, JREQ(download_url), JDEF(asset_name), JDEF(tag), JDEF(silent),
                JDEF(stage_only));

std::optional<std::string> digest_for(const updates::UpdateStatusDto& status,
                                      const InstallUpdateReq& request) {
  const std::string tag =
      request.tag ? std::string(base::trim_white_space(*request.tag)) : std::string();
  const std::string name =
      request.asset_name ? std::string(base::trim_white_space(*request.asset_name)) : std::string();
  for (const updates::ReleaseEntryDto& release : status.releases) {
    if (!tag.empty() && release.tag != tag) continue;
    for (const updates::ReleaseAssetDto& asset : release.assets) {
      if (asset.download_url == request.download_url || (!name.empty() && asset.name == name)) {
        if (asset.sha256) return asset.sha256;
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

http::HandlerResult updates_install_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<InstallUpdateReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto refusal = enforce_outbound_egress(state, "app_update_download", body->download_url)) {
    co_return std::move(*refusal);
  }
  const std::filesystem::path dir = updater_base_dir(state);
  const updates::UpdateStatusDto status = co_await stored_update_status(state);
  // Member by member: g++ 12 mis-destroys aggregate temporaries built inside a coroutine.
  updates::UpdateRequest update;
  update.asset_name = body->asset_name;
  update.tag = body->tag;
  update.expected_sha256 = digest_for(status, *body);
  update.config_dir = dir;
  update.download_url = body->download_url;
  update.silent = body->silent.value_or(true);
  update.stage_only = body->stage_only.value_or(false);
  auto done = co_await updates::perform_update_download_and_install(state.update_progress, update);
  if (!done) co_return http::api_err(done.error().status, done.error().message);
  if (update.stage_only) co_await annotate_stored_status(state);
  co_return http::json_response(*done);
}

http::HandlerResult updates_progress_handler(AppState& state, http::Request&) {
  updates::UpdateProgressDto copy;
  {
    std::lock_guard lock(state.update_progress->mutex);
    copy = state.update_progress->value;
  }
  co_return http::json_response(copy);
}

}  // namespace varmello::daemon
