// Smart-copy presets: the `brindlet_presets` section of the active profile, listed, saved
// (merged by id, newest first, at most 30) and deleted.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/smart_copy_presets.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/transfers/transfer_profile.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

namespace {

using profiles::resolve_active_profile_sub;
using transfer_profile::ActiveProfile;
using transfer_profile::load_active_profile;
using transfer_profile::ProfileChange;
using transfer_profile::resolve_active_profile;
using transfer_profile::update_profile;

// The changes are made in plain functions: g++ 12 mishandles lambdas that capture by move
// inside a coroutine body.
ProfileChange save_preset(core::BrindletPreset preset,
                          std::shared_ptr<core::BrindletPreset> saved) {
  return [preset = std::move(preset), saved](profile::VuradProfileConfig& document) {
    *saved =
        core::save_brindlet_preset(document.sections.brindlet_presets, preset, base::unix_ms());
    return base::Result<void>();
  };
}

ProfileChange delete_preset(std::string id, std::shared_ptr<bool> removed) {
  return [id = std::move(id), removed](profile::VuradProfileConfig& document) {
    *removed = core::delete_brindlet_preset(document.sections.brindlet_presets, id);
    return base::Result<void>();
  };
}

}  // namespace

http::HandlerResult brindlet_presets_list_handler(AppState& state, http::Request&) {
  auto document = co_await load_active_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  co_return http::json_response(document->sections.brindlet_presets);
}

http::HandlerResult brindlet_presets_save_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::BrindletPreset>(request);
  if (!body) co_return std::move(body).error();
  ActiveProfile active = co_await resolve_active_profile(state);
  auto saved = std::make_shared<core::BrindletPreset>();
  ProfileChange change = save_preset(std::move(*body), saved);
  auto written = co_await update_profile(active.path, std::move(change));
  if (!written) co_return http::api_err(500, written.error());
  co_return http::json_response(*saved);
}

http::HandlerResult brindlet_presets_delete_handler(AppState& state, http::Request& request) {
  ActiveProfile active = co_await resolve_active_profile(state);
  auto removed = std::make_shared<bool>(false);
  ProfileChange change = delete_preset(std::string(request.path_param("id")), removed);
  // A removal the file could not keep is no removal: the preset is still there.
  auto written = co_await update_profile(active.path, std::move(change));
  if (!written) co_return http::api_err(500, written.error());
  co_return http::json_response(http::OkBody{.ok = *removed});
}

}  // namespace varmello::daemon
