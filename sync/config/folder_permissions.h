#pragma once
// Visibility rules of the folders inside the synchronised folder: which peers may receive a
// folder's files, which of them may also change them, and which folders never leave this
// machine. Kept in "permissions.json" of the sync settings directory. Every rule carries the
// time of its last change, so that a change made on one machine spreads to the user's others.
//
// Folder key: a folder's path relative to the synchronised folder, trimmed, "/" separators, no
// leading or trailing "/", letter case kept; compared as exact bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::sync {

namespace visibility {

// Every peer may receive and change the folder: the rule of every folder without one of its
// own or of an ancestor.
struct SharedAll {
  friend bool operator==(const SharedAll&, const SharedAll&) = default;
};
[[maybe_unused]] constexpr auto describe(base::json::Tag<SharedAll>) {
  return base::json::record<SharedAll>("SharedAll");
}

// The folder stays on this machine: no peer receives it, no peer's change is taken.
struct LocalOnly {
  friend bool operator==(const LocalOnly&, const LocalOnly&) = default;
};
[[maybe_unused]] constexpr auto describe(base::json::Tag<LocalOnly>) {
  return base::json::record<LocalOnly>("LocalOnly");
}

// Only the listed peers receive the folder; those also in `read_only_peers` may not change it.
struct SelectedPeers {
  std::vector<std::string> allowed_peers;
  std::vector<std::string> read_only_peers;
  friend bool operator==(const SelectedPeers&, const SelectedPeers&) = default;
};
VARMELLO_RECORD(SelectedPeers, JREQ(allowed_peers), JDEF(read_only_peers));

using FolderVisibility = std::variant<SharedAll, LocalOnly, SelectedPeers>;
VARMELLO_TAGGED(FolderVisibility, "FolderVisibility", "mode", "shared_all", "local_only",
                "selected_peers");

}  // namespace visibility

using visibility::FolderVisibility;

// One folder's rule as announced to a peer.
struct FolderScopeUpdate {
  std::string mode;                        // "shared_all" or "selected_peers"
  std::vector<std::string> allowed_peers;  // the sender first, then the other allowed peers
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const FolderScopeUpdate&, const FolderScopeUpdate&) = default;
};
VARMELLO_RECORD(FolderScopeUpdate, JREQ(mode), JDEF(allowed_peers), JREQ(updated_at_ms));

// How far ahead of this machine's clock an announced stamp may lie. Stamps only grow, so one
// far in the future (the largest 64-bit value at worst) would freeze a folder's rule for good.
inline constexpr std::uint64_t kMaxScopeStampLeadMs = 24ull * 60 * 60 * 1000;

// Trimmed, backslashes turned into "/", every leading and trailing "/" removed; possibly empty.
std::string normalize_folder_key(std::string_view path);

struct FolderPermissions {
  std::map<std::string, FolderVisibility> rules;
  std::map<std::string, std::uint64_t> rule_updated_at_ms;

  // An absent file gives empty rules. A file that cannot be read as UTF-8 text is "Failed to
  // read permissions file {path}"; one that does not decode is "Failed to parse permissions
  // file {path}" (empty rules would share every local-only folder). Keys are normalised.
  static base::Result<FolderPermissions> load(const std::filesystem::path& path);
  // Pretty JSON (keys in byte order, no final line end) through "permissions.json.tmp". A file
  // that is there and does not load (see load) is not replaced: the error names it.
  base::Result<void> save(const std::filesystem::path& path) const;

  // The rule of the path's folder key or of its nearest ancestor with a rule; SharedAll when
  // none has one.
  FolderVisibility rule_for_path(std::string_view path) const;
  bool is_local_only(std::string_view path) const;
  bool can_peer_read(std::string_view path, std::string_view peer) const;
  bool can_peer_write(std::string_view path, std::string_view peer) const;

  // Sets a rule stamped above every stored stamp and not below the current time.
  void set_rule(std::string_view folder, FolderVisibility rule);
  // Sets a rule with the given stamp; SharedAll removes the folder's rule, keeping its stamp.
  void set_rule_at(std::string_view folder, FolderVisibility rule, std::uint64_t stamp);
  // Moves the rules of a folder and of everything below it, with fresh stamps.
  void rename_folder_rule(std::string_view old_folder, std::string_view new_folder);

  // The SelectedPeers folders that list `peer`, each with the local id and the other allowed
  // peers.
  std::map<std::string, std::vector<std::string>> scopes_for_peer(std::string_view local_node_id,
                                                                  std::string_view peer) const;
  // The stamped rules announced to `peer`.
  std::map<std::string, FolderScopeUpdate> scope_updates_for_peer(std::string_view local_node_id,
                                                                  std::string_view peer) const;

  // Adopts the rules `sender` announced that are newer than ours. An announcement is taken
  // only from a sender that may change the folder under our rules, only when its stamp is not
  // more than kMaxScopeStampLeadMs ahead of our clock, and only when it does not widen who may
  // receive or change the folder (read-only peers stay read-only). True when anything changed.
  bool apply_scope_updates(std::string_view local_node_id, std::string_view sender,
                           const std::map<std::string, FolderScopeUpdate>& updates);

  friend bool operator==(const FolderPermissions&, const FolderPermissions&) = default;
};
VARMELLO_RECORD(FolderPermissions, JDEF(rules), JDEF(rule_updated_at_ms));

}  // namespace varmello::sync
