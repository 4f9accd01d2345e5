// The operations that steer sync, in each running mode.

#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <system_error>

#include "base/clock.h"
#include "base/json_value_nlohmann.h"
#include "base/log.h"
#include "base/text.h"
#include "sync/config/settings.h"
#include "sync/config/settings_dir.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/state.h"
#include "sync/engine/sync_folder_wall.h"
#include "sync/engine/trash.h"
#include "sync/service/sync_service.h"
#include "sync/service/sync_service_internal.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kBridgeSettingsRefused =
    "A v0.5.6 híd módban a mappa és eszközbeállítások módosításához állítsd le a régi v0.5.6 "
    "folyamatot, majd válts beágyazott motorra.";
constexpr std::string_view kCommandRefused =
    "A P2P szinkronizáló motor nem fogadta a parancsot: leállt, vagy a parancssora megtelt";

// A body with its keys in byte order (nlohmann's object keeps them sorted).
base::json::Value body_of(const nlohmann::json& object) {
  return base::json::value_from_nlohmann(object);
}

// After a change of the folder or its rules: the dashboard's next answer walks the folder again
// (the watcher's report of the change may come a moment after the caller reads the dashboard),
// and a nudge that nobody waits for (a full queue or an ended engine drops it).
void nudge(const DashboardHandle& handle) {
  {
    std::lock_guard lock(handle.walk_cache->mutex);
    handle.walk_cache->events.reset();
  }
  (void)handle.commands->try_send(EngineCommand::sync_now);
}

base::Result<void> send_command(const DashboardHandle& handle, EngineCommand command) {
  if (!handle.commands->try_send(command))
    return base::Error::conflict(std::string(kCommandRefused));
  return {};
}

// Saves the rules to "permissions.json"; no settings folder keeps them in memory only.
base::Result<void> save_rules(const FolderPermissions& rules, const Environment& env) {
  auto path = permissions_file_path(env);
  if (!path) return {};
  return rules.save(*path);
}

// The folder key of a name the user gave, or the refusal of an empty one.
base::Result<std::string> folder_key_of(std::string_view name) {
  std::string key = normalize_folder_key(name);
  if (key.empty()) return base::Error::invalid(std::string(kInvalidFolderName));
  return key;
}

// A key must be written the one way the scan writes the folder's path: rules are looked up by
// that text, so a rule stored under "a//b" or "a/./b" would govern no file, though the folder
// those names reach is made or moved all the same (and a local-only folder would then be shared
// with every peer).
base::Result<void> refuse_other_spelling(std::string_view key) {
  if (!is_plain_relative_path(key)) return base::Error::invalid(std::string(kInvalidFolderName));
  return {};
}

base::Result<void> system_error(const std::string& what, const std::error_code& error) {
  return base::Error::io(what).with_cause(base::Error::io(error.message()));
}

// Re-stamps the folder `key` in the state file and in the engine's state, under the session
// lock so that a session running meanwhile neither overwrites it nor is overwritten.
asio::awaitable<void> restamp_folder(std::shared_ptr<DashboardHandle> handle, std::string key,
                                     Environment env) {
  auto session = co_await handle->session_lock->lock();
  auto state_path = state_file_path(env);
  std::optional<SyncState> loaded;
  bool file_writable = state_path.has_value();
  if (state_path) {
    auto from_file = SyncState::load(*state_path);
    if (from_file) loaded = std::move(*from_file);
    // A file that cannot be read, or a damaged one that could not be set aside, is left alone.
    file_writable = from_file.has_value();
  }
  if (!loaded) {
    SyncState copy;
    if (auto guard = handle->state->lock.try_read()) copy = handle->state->value;
    loaded = std::move(copy);
  }
  if (!loaded->bump_folder_timestamps(key)) co_return;
  if (file_writable) (void)loaded->save(*state_path);
  auto guard = co_await handle->state->lock.write();
  handle->state->value = std::move(*loaded);
  handle->state->changed();
}

// Renames "state.json" to "state.json.folder-change-<unix ms>" beside it (a later millisecond
// when that name is taken), so that nothing it recorded is lost. Returns the name it got.
std::optional<fs::path> set_state_aside_for_new_folder(const Environment& env) {
  auto state_path = state_file_path(env);
  if (!state_path) return std::nullopt;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(*state_path, error))) return std::nullopt;
  std::uint64_t ms = base::default_clock().now_ms();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    fs::path aside = *state_path;
    aside += ".folder-change-" + std::to_string(ms);
    if (fs::exists(fs::symlink_status(aside, error))) continue;
    fs::rename(*state_path, aside, error);
    if (error) {
      base::log_error("Cannot set the state of the old sync folder aside: " + error.message(),
                      {{"file", state_path->native()}});
      return std::nullopt;
    }
    return aside;
  }
  return std::nullopt;
}

// A folder change that was not made: the state set aside for it is the folder's again.
void put_state_back(const fs::path& aside, const Environment& env) {
  auto state_path = state_file_path(env);
  if (!state_path) return;
  std::error_code error;
  if (fs::exists(fs::symlink_status(*state_path, error))) return;
  fs::rename(aside, *state_path, error);
  if (error) {
    base::log_error("Cannot put the state of the sync folder back: " + error.message(),
                    {{"file", aside.native()}});
  }
}

struct SettingsRequest {
  Config current;
  std::optional<fs::path> sync_dir;
  std::optional<std::string> device_name;
  std::optional<std::uint64_t> interval_secs;
  Environment env;
};

// A change of the sync folder, made while no engine runs (made outside the coroutine: g++ 12
// mishandles lambdas made inside a coroutine body). The state describes the old folder: read
// against the new one, every file it records would be a deletion that the peers then carry out.
// It is set aside before the settings name the new folder, and only once the old engine has
// stopped (which may take long, a large file in flight) and can save it no more, so that no
// engine ever reads it against the new folder: not the new one started here, nor one started
// after the process was killed half way. A change that is not made leaves the state in place.
std::function<void()> folder_change_task(
    SettingsRequest request, std::shared_ptr<std::optional<base::Result<ConfigChange>>> outcome) {
  return [request = std::move(request), outcome = std::move(outcome)] {
    auto aside = set_state_aside_for_new_folder(request.env);
    auto change = apply_sync_settings(request.current, request.sync_dir, request.device_name,
                                      request.interval_secs, request.env);
    if (aside && (!change || change->config.sync_dir == request.current.sync_dir)) {
      put_state_back(*aside, request.env);
    }
    *outcome = std::move(change);
  };
}

}  // namespace

FolderVisibility build_visibility(std::string_view mode, std::vector<std::string> allowed_peers,
                                  std::vector<std::string> read_only_peers) {
  if (mode == "selected_peers") {
    return visibility::SelectedPeers{std::move(allowed_peers), std::move(read_only_peers)};
  }
  if (mode == "local_only") return visibility::LocalOnly{};
  return visibility::SharedAll{};
}

base::Result<void> rename_folder_sync(const fs::path& sync_dir, FolderPermissions& rules,
                                      std::string_view old_name, std::string_view new_name) {
  std::string old_key = TRY(folder_key_of(old_name));
  std::string new_key = TRY(folder_key_of(new_name));
  if (old_key == new_key) return {};
  auto old_path = safe_join(sync_dir, old_key);
  if (!old_path) return std::move(old_path.error());
  auto new_path = safe_join(sync_dir, new_key);
  if (!new_path) return std::move(new_path.error());
  TRY(refuse_other_spelling(old_key));
  TRY(refuse_other_spelling(new_key));
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(*old_path, error))) {
    return base::Error::not_found("A forrásmappa nem található: " + old_key);
  }
  // Anything whose metadata can be read is in the way.
  if (fs::exists(fs::symlink_status(*new_path, error)) && !error) {
    return base::Error::conflict("Már létezik ilyen nevű mappa vagy fájl: " + new_key);
  }
  // A folder cannot move into itself: refused before its parents are made inside it, so that
  // the failed rename leaves nothing behind.
  if (new_key.starts_with(old_key + "/")) {
    return base::Error::invalid("Nem sikerült átnevezni: " + old_key + " -> " + new_key)
        .with_cause(base::Error::invalid("the new place lies inside the folder itself"));
  }
  error.clear();
  fs::create_directories(new_path->parent_path(), error);
  if (error) return system_error("cannot create " + new_path->parent_path().native(), error);
  fs::rename(*old_path, *new_path, error);
  if (error) {
    return base::Error::io("Nem sikerült átnevezni: " + old_key + " -> " + new_key)
        .with_cause(base::Error::io(error.message()));
  }
  rules.rename_folder_rule(old_key, new_key);
  return {};
}

asio::awaitable<base::Result<void>> SyncService::sync_now() const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* handle = std::get_if<std::shared_ptr<DashboardHandle>>(&target)) {
    co_return send_command(**handle, EngineCommand::sync_now);
  }
  std::string path = "/api/sync-now";
  co_return co_await bridge_post_empty(std::get<BridgeTarget>(target), path);
}

asio::awaitable<base::Result<void>> SyncService::toggle_pause() const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* handle = std::get_if<std::shared_ptr<DashboardHandle>>(&target)) {
    co_return send_command(**handle, EngineCommand::toggle_pause);
  }
  std::string path = "/api/toggle-pause";
  co_return co_await bridge_post_empty(std::get<BridgeTarget>(target), path);
}

asio::awaitable<base::Result<SetKeyResult>> SyncService::set_key(std::optional<std::string> key,
                                                                 bool generate) {
  auto changing = co_await shared_->settings_changes.lock();
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* bridge = std::get_if<BridgeTarget>(&target)) {
    nlohmann::json object = {{"key", key.value_or("")}, {"generate", generate}};
    auto body = body_of(object);
    CO_TRY_ASSIGN(auto reply, co_await bridge_post_key_set(*bridge, std::move(body)));
    if (!reply.ok) {
      co_return base::Error::conflict(
          reply.error.value_or("Failed to set sync key on legacy daemon"));
    }
    co_return SetKeyResult{reply.key, reply.restarting};
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  std::optional<std::string> applied;
  if (!generate && key) {
    std::string trimmed(base::trim_white_space(*key));
    if (!trimmed.empty()) applied = std::move(trimmed);
  }
  auto change = apply_new_sync_key(handle->config, applied, shared_->options.env);
  if (!change) co_return std::move(change.error());
  if (change->changed) co_await reload();
  co_return SetKeyResult{change->config.key, change->changed};
}

asio::awaitable<base::Result<SyncDashboardDto>> SyncService::update_settings(
    std::optional<std::string> device_name, std::optional<std::string> sync_dir,
    std::optional<std::uint64_t> sync_interval_secs) {
  auto changing = co_await shared_->settings_changes.lock();
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (std::holds_alternative<BridgeTarget>(target)) {
    co_return base::Error::conflict(std::string(kBridgeSettingsRefused));
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  std::optional<fs::path> folder;
  bool new_folder = false;
  if (sync_dir) {
    folder = fs::path(*sync_dir);
    // Refused before anything is written: the engine would not start on such a folder.
    fs::path chosen = expand_tilde(base::trim_white_space(*sync_dir), shared_->options.env);
    // A relative folder would be read against the folder the service happens to run in, and its
    // files offered to every peer: no folder the user chose.
    if (!chosen.empty() && chosen.is_relative()) {
      co_return base::Error::invalid(std::string(kRelativeSyncFolder) + chosen.native());
    }
    if (!chosen.empty() && !same_folder_path(chosen, handle->config.sync_dir)) {
      std::vector<fs::path> walled = shared_->options.own_folders;
      if (auto settings = config_dir(shared_->options.env)) walled.push_back(*settings);
      if (auto wall = check_sync_folder_wall(chosen, walled); !wall) {
        co_return std::move(wall.error());
      }
      new_folder = true;
    }
  }
  if (new_folder) {
    auto outcome = std::make_shared<std::optional<base::Result<ConfigChange>>>();
    SettingsRequest request{handle->config, folder, device_name, sync_interval_secs,
                            shared_->options.env};
    handle.reset();
    co_await reload_between(folder_change_task(std::move(request), outcome));
    // No change was tried when sync was switched off meanwhile.
    if (!*outcome) co_return base::Error::conflict(std::string(kSyncSwitchedOff));
    if (!**outcome) co_return std::move((**outcome).error());
    co_return co_await dashboard();
  }
  auto change = apply_sync_settings(handle->config, folder, device_name, sync_interval_secs,
                                    shared_->options.env);
  if (!change) co_return std::move(change.error());
  handle.reset();
  if (change->changed) co_await reload();
  co_return co_await dashboard();
}

asio::awaitable<base::Result<void>> SyncService::set_folder_permission(
    std::string folder, std::string mode, std::vector<std::string> allowed_peers,
    std::vector<std::string> read_only_peers) const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* bridge = std::get_if<BridgeTarget>(&target)) {
    nlohmann::json object = {{"folder", folder},
                             {"mode", mode},
                             {"allowed_peers", allowed_peers},
                             {"read_only_peers", read_only_peers}};
    auto body = body_of(object);
    std::string path = "/api/permissions/set";
    CO_TRY_ASSIGN(auto reply, co_await bridge_post_json(*bridge, path, std::move(body)));
    (void)reply;
    co_return base::ok();
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  // An empty key would be a rule on the whole sync folder, which no folder row can show or undo.
  CO_TRY_ASSIGN(std::string key, folder_key_of(folder));
  CO_TRY_VOID(refuse_other_spelling(key));
  FolderVisibility rule =
      build_visibility(mode, std::move(allowed_peers), std::move(read_only_peers));
  {
    // Stored before it is put in force: a rule the file cannot keep would otherwise share the
    // folder for the rest of the run after a failed answer, or hold only until the next start.
    auto guard = co_await handle->permissions->lock.write();
    FolderPermissions changed = handle->permissions->value;
    changed.set_rule(key, rule);
    auto saved = save_rules(changed, shared_->options.env);
    if (!saved) co_return std::move(saved.error());
    handle->permissions->value = std::move(changed);
    handle->permissions->changed();
  }
  if (!std::holds_alternative<visibility::LocalOnly>(rule)) {
    co_await restamp_folder(handle, key, shared_->options.env);
  }
  nudge(*handle);
  co_return base::ok();
}

asio::awaitable<base::Result<void>> SyncService::create_folder(
    std::string name, std::string mode, std::vector<std::string> allowed_peers) const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* bridge = std::get_if<BridgeTarget>(&target)) {
    nlohmann::json object = {{"name", name}, {"mode", mode}, {"allowed_peers", allowed_peers}};
    auto body = body_of(object);
    std::string path = "/api/folders/create";
    CO_TRY_ASSIGN(auto reply, co_await bridge_post_json(*bridge, path, std::move(body)));
    (void)reply;
    co_return base::ok();
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  CO_TRY_ASSIGN(std::string key, folder_key_of(name));
  {
    // A sync folder that is gone (a drive not mounted) is not made again around the new folder:
    // the next scan would take every file it held for deleted.
    auto guard = co_await handle->state->lock.read();
    auto missing = refuse_missing_sync_folder(handle->config.sync_dir, handle->state->value);
    if (!missing) co_return std::move(missing.error());
  }
  auto path = safe_join(handle->config.sync_dir, key);
  if (!path) co_return std::move(path.error());
  CO_TRY_VOID(refuse_other_spelling(key));
  std::error_code error;
  const bool existed = fs::exists(fs::symlink_status(*path, error));
  error.clear();
  fs::create_directories(*path, error);
  if (error) co_return system_error("cannot create " + path->native(), error);
  FolderVisibility rule = build_visibility(mode, std::move(allowed_peers), {});
  {
    auto guard = co_await handle->permissions->lock.write();
    FolderPermissions changed = handle->permissions->value;
    changed.set_rule(key, rule);
    auto saved = save_rules(changed, shared_->options.env);
    if (!saved) {
      // Not left behind without its rule: a folder made here is removed while still empty.
      if (!existed) fs::remove(*path, error);
      co_return std::move(saved.error());
    }
    handle->permissions->value = std::move(changed);
    handle->permissions->changed();
  }
  nudge(*handle);
  co_return base::ok();
}

asio::awaitable<base::Result<void>> SyncService::rename_folder(std::string old_name,
                                                               std::string new_name) const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* bridge = std::get_if<BridgeTarget>(&target)) {
    nlohmann::json object = {{"old_name", old_name}, {"new_name", new_name}};
    auto body = body_of(object);
    std::string path = "/api/folders/rename";
    CO_TRY_ASSIGN(auto reply, co_await bridge_post_json(*bridge, path, std::move(body)));
    (void)reply;
    co_return base::ok();
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  auto guard = co_await handle->permissions->lock.write();
  FolderPermissions changed = handle->permissions->value;
  auto renamed = rename_folder_sync(handle->config.sync_dir, changed, old_name, new_name);
  if (!renamed) co_return std::move(renamed.error());
  auto saved = save_rules(changed, shared_->options.env);
  if (!saved) {
    // The folder goes back to its place: renamed without its rule stored, it would lose the rule
    // at the next start (a local-only folder shared with every peer).
    FolderPermissions scratch = changed;
    if (auto back = rename_folder_sync(handle->config.sync_dir, scratch, new_name, old_name);
        !back) {
      base::log_error("Cannot move a renamed sync folder back after its rules were not saved",
                      {{"error", back.error().to_string()}});
      handle->permissions->value = std::move(changed);
      handle->permissions->changed();
    }
    co_return std::move(saved.error());
  }
  handle->permissions->value = std::move(changed);
  handle->permissions->changed();
  nudge(*handle);
  co_return base::ok();
}

asio::awaitable<base::Result<void>> SyncService::restore_trash(std::string stamp,
                                                               std::string rel_path) const {
  CO_TRY_ASSIGN(auto target, co_await embedded_or_bridge());
  if (auto* bridge = std::get_if<BridgeTarget>(&target)) {
    nlohmann::json object = {{"stamp", stamp}, {"rel_path", rel_path}};
    auto body = body_of(object);
    std::string path = "/api/trash/restore";
    CO_TRY_ASSIGN(auto reply, co_await bridge_post_json(*bridge, path, std::move(body)));
    (void)reply;
    co_return base::ok();
  }
  auto handle = std::get<std::shared_ptr<DashboardHandle>>(target);
  auto restored = restore_from_trash(handle->config.sync_dir, stamp, rel_path);
  if (!restored) co_return std::move(restored.error());
  nudge(*handle);
  co_return base::ok();
}

asio::awaitable<std::optional<std::string>> SyncService::share_mode_for_local_path(
    fs::path path) const {
  std::shared_ptr<DashboardHandle> handle;
  {
    auto guard = co_await shared_->lock.read();
    auto* embedded = std::get_if<runtime::Embedded>(&shared_->runtime);
    if (!embedded) co_return std::nullopt;
    handle = embedded->handle;
  }
  fs::path root = handle->config.sync_dir.lexically_normal();
  fs::path target = path.lexically_normal();
  auto root_it = root.begin();
  auto target_it = target.begin();
  for (; root_it != root.end(); ++root_it, ++target_it) {
    if (root_it->empty() && std::next(root_it) == root.end()) break;  // trailing separator
    if (target_it == target.end() || *root_it != *target_it) co_return std::nullopt;
  }
  fs::path rest;
  for (; target_it != target.end(); ++target_it) rest /= *target_it;
  std::string key = normalize_folder_key(base::path_to_text(rest));
  if (key.empty()) co_return std::nullopt;
  FolderVisibility rule;
  {
    auto guard = co_await handle->permissions->lock.read();
    rule = handle->permissions->value.rule_for_path(key);
  }
  if (std::holds_alternative<visibility::LocalOnly>(rule)) co_return "local_only";
  if (std::holds_alternative<visibility::SelectedPeers>(rule)) co_return "selected_peers";
  co_return "shared_all";
}

}  // namespace varmello::sync
