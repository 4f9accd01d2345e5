// The records a peer sends in a folder-sync session, as the receiving machine reads them: the
// JSON of a control frame decoded into its message and written back; a manifest's folder rules
// adopted into this machine's rules (some folders local-only, one shared with selected peers)
// the way a session adopts them, its records filtered to the paths this side accepts from the
// peer and planned against a local state; every path the plan, a file header or a file request
// names joined to the sync folder (which holds a file and a symbolic link that leads out), and
// a file header's holes read as its receiver reads them.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "fuzz/fuzz_support.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/control_msg.h"
#include "sync/engine/plan.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/session.h"
#include "sync/engine/state.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;
using visibility::LocalOnly;
using visibility::SelectedPeers;

constexpr std::string_view kSelf = "node-self";
constexpr std::string_view kPeer = "node-peer";
constexpr std::uint64_t kNowMs = 1'767'000'000'000;

const fs::path& sync_dir() {
  static const fs::path made = [] {
    fs::path dir = fuzz::scratch_dir() / "sync";
    fs::create_directories(dir / "docs");
    std::ofstream(dir / "docs" / "a.txt") << "local";
    std::error_code ignored;
    fs::create_directory_symlink(fuzz::scratch_dir(), dir / "out", ignored);
    return dir;
  }();
  return made;
}

FolderPermissions local_rules() {
  FolderPermissions permissions;
  permissions.set_rule_at("private", LocalOnly{}, kNowMs - 1000);
  permissions.set_rule_at(
      "team", SelectedPeers{.allowed_peers = {std::string(kPeer)}, .read_only_peers = {}},
      kNowMs - 1000);
  permissions.set_rule_at(
      "readonly",
      SelectedPeers{.allowed_peers = {std::string(kPeer)}, .read_only_peers = {std::string(kPeer)}},
      kNowMs - 1000);
  return permissions;
}

SyncState local_state() {
  SyncState local;
  local.entries["docs/a.txt"] = EntryPresent{.size = 5,
                                             .modified_ms = kNowMs - 5000,
                                             .sha256 = std::string(64, 'a'),
                                             .updated_at_ms = kNowMs - 5000};
  local.entries["docs/gone.txt"] = EntryDeleted(kNowMs - 4000);
  local.dirs["docs"] = DirPresent{.updated_at_ms = kNowMs - 5000};
  local.last_synced_hashes["docs/a.txt"] = std::string(64, 'b');
  local.logical_clock_ms = kNowMs - 4000;
  return local;
}

void join(std::string_view path) {
  (void)is_plain_relative_path(path);
  auto joined = safe_join(sync_dir(), path);
  if (!joined) return;
  // A joined path stays inside the sync folder.
  const std::string text = joined->lexically_normal().string();
  const std::string root = sync_dir().lexically_normal().string();
  if (text.compare(0, root.size(), root) != 0) std::abort();
}

void read_manifest(control::Manifest manifest) {
  FolderPermissions permissions = local_rules();
  (void)permissions.apply_scope_updates(kSelf, kPeer, manifest.folder_scope_updates);
  for (const auto& [folder, peers] : manifest.folder_scopes) {
    (void)normalize_folder_key(folder);
    (void)peers;
  }
  SyncState local = local_state();
  base::ManualClock clock(1'700'000'000'000);
  const SyncState remote = filter_remote_for_pull(
      remote_state_of(manifest), permissions, std::string(kPeer), latest_own_time(local, clock));
  (void)remote.max_timestamp();
  local.logical_clock_ms = std::max(local.logical_clock_ms, remote.max_timestamp());
  const SyncPlan plan = compute_sync_plan(local, remote);
  FolderJoiner joiner(sync_dir());
  for (const std::string& path : plan.files_to_download) {
    join(path);
    (void)joiner.join(path);
    if (!remote.entries.contains(path)) std::abort();  // the plan only names the peer's records
  }
  for (const auto& [path, stamp] : plan.files_to_delete) join(path);
  for (const std::string& path : plan.dirs_to_create) join(path);
  for (const auto& [path, stamp] : plan.dirs_to_delete) join(path);
  (void)state_file_text(remote);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = decode_control_msg(fuzz::as_text(data, size));
  if (!message) return 0;
  (void)control_msg_name(*message);
  (void)control_msg_debug_text(*message);
  (void)decode_control_msg(encode_control_msg(*message));
  if (auto* manifest = std::get_if<control::Manifest>(&*message)) {
    read_manifest(std::move(*manifest));
  } else if (auto* header = std::get_if<control::FileHeader>(&*message)) {
    join(header->path);
    std::uint64_t covered = 0;
    for (const control::FileHole& hole : header->holes) covered += hole.length;
    (void)covered;
  } else if (auto* request = std::get_if<control::RequestFile>(&*message)) {
    join(request->path);
  } else if (auto* request_from = std::get_if<control::RequestFileFrom>(&*message)) {
    join(request_from->path);
  }
  return 0;
}
