#pragma once
// The peer store: the node ids of the machines of this machine's sync group, kept in
// "peers.json" of the sync settings directory. A change of sync key deletes the file.

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/config/settings.h"

namespace varmello::sync {

class PeerStore {
 public:
  PeerStore() = default;

  // The saved ids (a missing or malformed file counts as none; one that exists but cannot be
  // read is an error), plus the host's node id derived from the settings' key, minus this
  // machine's own id. Writes nothing.
  static base::Result<PeerStore> load_from_path(const std::filesystem::path& path,
                                                const Config& settings,
                                                std::string_view own_node_id);

  // Writes the ids as a pretty JSON array (no final line end) through "peers.json.tmp",
  // creating the parent folder. A present file that does not decode is first renamed to a
  // "...corrupt-<ms>" sibling.
  base::Result<void> save_to_path(const std::filesystem::path& path) const;

  // Adds the non-empty ids other than our own; saves and returns true when one was new. On a
  // failed save the new ids stay in memory.
  base::Result<bool> merge_and_save_to(const std::filesystem::path& path,
                                       std::span<const std::string> node_ids,
                                       std::string_view own_node_id);

  // Byte-wise ascending, no duplicates.
  const std::set<std::string>& peers() const { return peers_; }
  bool contains(std::string_view node_id) const { return peers_.contains(std::string(node_id)); }

 private:
  std::set<std::string> peers_;
};

}  // namespace varmello::sync
