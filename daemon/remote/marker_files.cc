#include "daemon/remote/marker_files.h"

#include <map>
#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"

namespace varmello::daemon {
namespace {

using namespace varmello::sync;

namespace fs = std::filesystem;

struct LastPublished {
  std::string fingerprint;
  std::uint64_t written_ms = 0;
};

std::mutex& last_published_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, LastPublished, std::less<>>& last_published() {
  static std::map<std::string, LastPublished, std::less<>> map;
  return map;
}

void delete_conflict_copies(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    if (it->path().filename().native().find(kConflictCopyMark) == std::string::npos) continue;
    // Only files are conflict copies of markers; a folder with the mark stays, empty or not.
    std::error_code ignored;
    if (fs::is_directory(it->symlink_status(ignored))) continue;
    fs::remove(it->path(), ignored);
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

DiscoveredRemotePeer marker_record(const LanIdentity& identity, std::uint64_t now_ms) {
  DiscoveredRemotePeer peer;
  peer.node_id = identity.node_id;
  peer.short_id = discovery_short_id(identity.node_id);
  peer.device_name = identity.device_name;
  peer.os = identity.os;
  peer.display_count = identity.display_count;
  std::uint64_t bucket = minute_bucket(now_ms);
  peer.account_tag = lan_discovery_account_tag(identity.account_secret, identity.node_id, bucket);
  peer.sync_key_tag = lan_discovery_sync_tag(identity.sync_key_hash, identity.node_id, bucket);
  peer.user_name = identity.user_name;
  peer.quendrial_verified = identity.verified;
  peer.share_code_hashes = all_share_hints(identity);
  peer.transport = std::string(kEndpointTransport);
  peer.last_seen_ms = now_ms;
  return peer;
}

std::string marker_fingerprint(const LanIdentity& identity) {
  // The tags of bucket 0 stand for the secrets: they change exactly when an identity does.
  return join(
      {identity.device_name, identity.os, std::to_string(identity.display_count),
       lan_discovery_account_tag(identity.account_secret, identity.node_id, 0),
       lan_discovery_sync_tag(identity.sync_key_hash, identity.node_id, 0), identity.user_name,
       identity.verified ? "true" : "false", join(all_share_hints(identity), ",")},
      "|");
}

PublishResult publish_to_sync_dir(const LanIdentity& identity,
                                  const std::optional<fs::path>& sync_dir, std::uint64_t now_ms) {
  std::error_code error;
  if (!sync_dir || identity.node_id.empty() || !fs::is_directory(*sync_dir, error)) {
    return PublishResult::skipped;
  }
  fs::path folder = *sync_dir / kRemoteNodesFolder;
  // The markers' folder is a real folder of the sync folder: a link planted in its place could
  // lead anywhere (the service's own folders too), and publishing writes and deletes there.
  if (fs::is_symlink(fs::symlink_status(folder, error))) return PublishResult::failed;
  // Only the markers' folder is made, never the sync folder above it: a sync folder the user
  // removed since the look above stays removed.
  fs::create_directory(folder, error);
  if (error)
    return error == std::errc::no_such_file_or_directory ? PublishResult::skipped
                                                         : PublishResult::failed;
  delete_conflict_copies(folder);

  std::string short_id = discovery_short_id(identity.node_id);
  fs::path target = folder / (short_id + ".json");
  std::string fingerprint = marker_fingerprint(identity);
  bool same_marker = false;
  if (fs::exists(target, error)) {
    std::lock_guard lock(last_published_mutex());
    auto found = last_published().find(identity.node_id);
    same_marker = found != last_published().end() && found->second.fingerprint == fingerprint;
    if (same_marker && now_ms >= found->second.written_ms &&
        now_ms - found->second.written_ms < kMarkerRefreshMs) {
      return PublishResult::unchanged;
    }
  }
  std::string text = base::json::to_json_pretty(marker_record(identity, now_ms));
  // The temporary marker is opened for writing by name: a link planted there would have the
  // marker written into whatever file it leads to. The name is this node's own, so the link
  // goes (not what it leads to).
  const fs::path temporary = folder / (short_id + ".json.tmp");
  if (fs::is_symlink(fs::symlink_status(temporary, error)) && !fs::remove(temporary, error)) {
    return PublishResult::failed;
  }
  auto written = base::write_file_atomic_via(target, temporary, text);
  if (!written) return PublishResult::failed;
  std::lock_guard lock(last_published_mutex());
  last_published().insert_or_assign(identity.node_id, LastPublished{fingerprint, now_ms});
  return same_marker ? PublishResult::refreshed : PublishResult::written;
}

}  // namespace varmello::daemon
