/*
 * Keeps a set of node ids in step with a JSON array on disk. Loading joins the saved ids with the
 * host id derived from the sync key and takes out this machine's own; merging adds ids to the set
 * and writes the whole set back only if it grew.
 */
#include "sync/config/peer_store.h"

#include <vector>

#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/state_file_internal.h"
#include "sync/config/sync_key.h"

namespace varmello::sync {

base::Result<PeerStore> PeerStore::load_from_path(const std::filesystem::path& path,
                                                  const Config& settings,
                                                  std::string_view own_node_id) {
  PeerStore store;
  if (base::sys::stat(path)) {
    std::string text = TRY(base::read_file(path));
    // Bytes that aren't UTF-8 are an error, unlike valid text that isn't an array of strings,
    // which is ignored below.
    if (!base::is_valid_utf8(text)) {
      return base::Error::invalid("read " + path.native())
          .with_cause(base::Error::invalid("stream did not contain valid UTF-8"));
    }
    if (auto ids = base::json::read_json<std::vector<std::string>>(text)) {
      store.peers_.insert(ids->begin(), ids->end());
    }
  }
  store.peers_.insert(host_node_id(settings.normalized_key));
  // Erasing comes last so that it also removes the host id when this machine is the host.
  store.peers_.erase(std::string(own_node_id));
  return store;
}

base::Result<void> PeerStore::save_to_path(const std::filesystem::path& path) const {
  std::vector<std::string> ids(peers_.begin(), peers_.end());
  return internal::write_json_state_file(path, base::json::to_json_pretty(ids),
                                         internal::decodes_as<std::vector<std::string>>);
}

base::Result<bool> PeerStore::merge_and_save_to(const std::filesystem::path& path,
                                                std::span<const std::string> node_ids,
                                                std::string_view own_node_id) {
  bool grew = false;
  for (const std::string& id : node_ids) {
    if (id.empty() || id == own_node_id) continue;
    // Unlike ||, the |= still runs the insert once `grew` is true, so ids after the first new one
    // are added too.
    grew |= peers_.insert(id).second;
  }
  if (!grew) return false;
  TRY(save_to_path(path));
  return true;
}

}  // namespace varmello::sync
