/*
 * Answers who may receive or change a path from two maps, one of folder rules and one of stamps,
 * both under normalised keys. A lookup climbs from the path to its nearest ancestor with a rule.
 * Local edits go through set_rule_at, which updates both maps; a stamp may stay behind without a
 * rule, and that pair is what tells peers a folder is shared again. scope_updates_for_peer builds
 * what goes out, and apply_scope_updates judges what comes in against the rules held now. Changes
 * stay in memory until save is called.
 */
#include "sync/config/folder_permissions.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/ignore.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {
namespace {

using visibility::LocalOnly;
using visibility::SelectedPeers;
using visibility::SharedAll;

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The announced peer list of a SelectedPeers rule: the local id first (when known), then the
// other allowed peers except the receiver and ourselves, duplicates kept.
std::vector<std::string> announced_peers(const SelectedPeers& rule, std::string_view local,
                                         std::string_view peer) {
  std::vector<std::string> list;
  if (!local.empty()) list.emplace_back(local);
  for (const std::string& allowed : rule.allowed_peers) {
    // With local "L", receiver "p" and allowed peers {p, q, L, q, p} the result is {L, q, q}.
    // Read-only marks are not carried over, so the receiver cannot learn them from this list.
    if (allowed != peer && allowed != local) list.push_back(allowed);
  }
  return list;
}

// Whether `next` lets no peer receive or change the folder that `current` keeps from it.
bool is_no_wider(const FolderVisibility& next, const FolderVisibility& current) {
  // The order of these checks matters: after them both sides are SelectedPeers, so the two
  // std::get calls below cannot throw.
  if (std::holds_alternative<SharedAll>(current)) return true;
  if (std::holds_alternative<LocalOnly>(next)) return true;
  if (std::holds_alternative<LocalOnly>(current) || std::holds_alternative<SharedAll>(next)) {
    return false;
  }
  const auto& now = std::get<SelectedPeers>(current);
  const auto& then = std::get<SelectedPeers>(next);
  // Peers that `next` drops need no check, since losing access never widens. What refuses is a
  // peer that is new to the list, or one that is read-only now and would no longer be.
  for (const std::string& peer : then.allowed_peers) {
    if (!contains(now.allowed_peers, peer)) return false;
    bool writes_now = !contains(now.read_only_peers, peer);
    bool writes_then = !contains(then.read_only_peers, peer);
    if (writes_then && !writes_now) return false;
  }
  return true;
}

std::uint64_t now_ms() { return base::unix_ms(); }

}  // namespace

std::string normalize_folder_key(std::string_view path) {
  std::string key(base::trim_white_space(path));
  std::replace(key.begin(), key.end(), '\\', '/');
  std::size_t first = key.find_first_not_of('/');
  // Empty input and input of slashes alone both end here. Callers take the empty key as "no
  // folder" and skip it.
  if (first == std::string::npos) return {};
  std::size_t last = key.find_last_not_of('/');
  // For "///Docs/Team///" first is 3 and last is 11, so 9 characters are kept: "Docs/Team".
  return key.substr(first, last - first + 1);
}

base::Result<FolderPermissions> FolderPermissions::load(const std::filesystem::path& path) {
  if (!base::sys::stat(path)) return FolderPermissions{};
  auto text = base::read_file(path);
  // Bad UTF-8 is turned into a read error here, so it is reported with the "Failed to read"
  // message and never reaches the JSON decoder.
  if (text && !base::is_valid_utf8(*text)) {
    text = base::Error::invalid("stream did not contain valid UTF-8");
  }
  if (!text) {
    return base::Error::io("Failed to read permissions file " + path.native())
        .with_cause(std::move(text).error());
  }
  auto stored = base::json::from_json<FolderPermissions>(*text);
  if (!stored) {
    return base::Error::invalid("Failed to parse permissions file " + path.native())
        .with_cause(std::move(stored).error());
  }
  // Keys are normalised again; of several stored keys that become one, the last in byte order
  // wins, which is the map's iteration order.
  FolderPermissions permissions;
  for (auto& [key, rule] : stored->rules) {
    std::string folder = normalize_folder_key(key);
    // A key such as "///" normalises to nothing and is dropped; rule_for_path never looks up an
    // empty key, so the rule could not take effect.
    if (!folder.empty()) permissions.rules[folder] = std::move(rule);
  }
  // Stamps are taken over even where no rule goes with them: scope_updates_for_peer needs such a
  // stamp to announce that a folder went back to shared.
  for (const auto& [key, stamp] : stored->rule_updated_at_ms) {
    std::string folder = normalize_folder_key(key);
    if (!folder.empty()) permissions.rule_updated_at_ms[folder] = stamp;
  }
  return permissions;
}

base::Result<void> FolderPermissions::save(const std::filesystem::path& path) const {
  // A rules file that does not read left its reader with no rules, every folder shared: rules
  // built on that would replace the user's local-only ones for good. It is kept as it is, as the
  // engine's start keeps it, until it reads again.
  if (auto stored = load(path); !stored) {
    const std::string name = base::path_to_text(path.filename());
    return base::Error::conflict(
               "A " + name +
               " s\u00e9r\u00fclt vagy nem olvashat\u00f3, ez\u00e9rt a mappaszab\u00e1lyok "
               "nem v\u00e1ltoznak, am\u00edg \u00fajra olvashat\u00f3 nem lesz. (" +
               name +
               " is damaged or cannot be read; folder rules are not changed until it reads "
               "again.)")
        .with_cause(std::move(stored).error());
  }
  return internal::write_json_state_file(path, base::json::to_json_pretty(*this),
                                         internal::decodes_as<FolderPermissions>);
}

FolderVisibility FolderPermissions::rule_for_path(std::string_view path) const {
  // Without rules every path is shared: a folder of many files is filtered for each peer several
  // times per session, and normalising each path costs more than the rest of the check.
  if (rules.empty()) return SharedAll{};
  std::string key = normalize_folder_key(path);
  // "Docs/Team/a.txt" is tried whole, then as "Docs/Team", then as "Docs". Cutting at slashes
  // keeps a rule on "Docs" away from "Docs2/a.txt". The first rule found decides alone and is not
  // combined with those above it, so a SelectedPeers folder below a local-only one is open to its
  // peers.
  while (!key.empty()) {
    if (auto found = rules.find(key); found != rules.end()) return found->second;
    std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) break;
    key.resize(slash);
  }
  return SharedAll{};
}

bool FolderPermissions::is_local_only(std::string_view path) const {
  return std::holds_alternative<LocalOnly>(rule_for_path(path));
}

bool FolderPermissions::can_peer_read(std::string_view path, std::string_view peer) const {
  FolderVisibility rule = rule_for_path(path);
  if (std::holds_alternative<SharedAll>(rule)) return true;
  if (std::holds_alternative<LocalOnly>(rule)) return false;
  return contains(std::get<SelectedPeers>(rule).allowed_peers, peer);
}

bool FolderPermissions::can_peer_write(std::string_view path, std::string_view peer) const {
  FolderVisibility rule = rule_for_path(path);
  if (std::holds_alternative<SharedAll>(rule)) return true;
  if (std::holds_alternative<LocalOnly>(rule)) return false;
  const auto& selected = std::get<SelectedPeers>(rule);
  // Both lists count: a peer named only in read_only_peers is not allowed at all and may neither
  // read nor write.
  return contains(selected.allowed_peers, peer) && !contains(selected.read_only_peers, peer);
}

void FolderPermissions::set_rule_at(std::string_view folder, FolderVisibility rule,
                                    std::uint64_t stamp) {
  std::string key = normalize_folder_key(folder);
  // The synchronised folder itself has the empty key, so it cannot be given a rule.
  if (key.empty()) return;
  // SharedAll is stored as the absence of a rule, so the folder falls back to its nearest
  // ancestor's. Setting it on "A/B" below a local-only "A" leaves "A/B" local-only.
  if (std::holds_alternative<SharedAll>(rule)) {
    rules.erase(key);
  } else {
    rules[key] = std::move(rule);
  }
  // The stamp is written for a removed rule too, and without comparing it to the old one: callers
  // that care about age must check first.
  rule_updated_at_ms[key] = stamp;
}

void FolderPermissions::set_rule(std::string_view folder, FolderVisibility rule) {
  std::uint64_t next = 1;
  for (const auto& [key, stamp] : rule_updated_at_ms) {
    // Adding 1 to the largest value would wrap to 0 and make the new rule look older than the
    // rest, so the stamp stays at the largest value.
    std::uint64_t above = stamp == std::numeric_limits<std::uint64_t>::max() ? stamp : stamp + 1;
    next = std::max(next, above);
  }
  set_rule_at(folder, std::move(rule), std::max(next, now_ms()));
}

void FolderPermissions::rename_folder_rule(std::string_view old_folder,
                                           std::string_view new_folder) {
  std::string from = normalize_folder_key(old_folder);
  std::string to = normalize_folder_key(new_folder);
  if (from.empty() || to.empty() || from == to) return;
  // Matches are copied out first because the second loop erases from and inserts into the map
  // being walked here.
  std::vector<std::pair<std::string, FolderVisibility>> moved;
  for (const auto& [key, rule] : rules) {
    if (key == from ||
        (key.starts_with(from) && key.size() > from.size() && key[from.size()] == '/')) {
      moved.emplace_back(key, rule);
    }
  }
  for (auto& [key, rule] : moved) {
    rules.erase(key);
    rule_updated_at_ms.erase(key);
    // Renaming "A" to "C" turns "A/x" into "C" plus "/x". Each set_rule stamps above the one
    // before, and replaces a rule already held by the target.
    std::string target = key == from ? to : to + key.substr(from.size());
    set_rule(target, std::move(rule));
  }
}

std::map<std::string, std::vector<std::string>> FolderPermissions::scopes_for_peer(
    std::string_view local_node_id, std::string_view peer) const {
  std::map<std::string, std::vector<std::string>> scopes;
  for (const auto& [key, rule] : rules) {
    const auto* selected = std::get_if<SelectedPeers>(&rule);
    if (selected == nullptr || !contains(selected->allowed_peers, peer)) continue;
    std::vector<std::string> list = announced_peers(*selected, local_node_id, peer);
    // The list is empty when the local id is unknown and `peer` is the only one allowed; the
    // folder is then left out.
    if (!list.empty()) scopes.emplace(key, std::move(list));
  }
  return scopes;
}

std::map<std::string, FolderScopeUpdate> FolderPermissions::scope_updates_for_peer(
    std::string_view local_node_id, std::string_view peer) const {
  // Either map may hold a key the other lacks, so both are needed to find each folder with
  // something to announce.
  std::set<std::string> keys;
  for (const auto& [key, rule] : rules) keys.insert(key);
  for (const auto& [key, stamp] : rule_updated_at_ms) keys.insert(key);

  std::map<std::string, FolderScopeUpdate> updates;
  for (const std::string& key : keys) {
    auto stamp = rule_updated_at_ms.find(key);
    // A rule without a stamp goes out as 1, just above the 0 that apply_scope_updates assumes for
    // a folder it has no stamp for.
    std::uint64_t updated_at = stamp == rule_updated_at_ms.end() ? 1 : stamp->second;
    auto rule = rules.find(key);
    if (rule != rules.end()) {
      if (std::holds_alternative<LocalOnly>(rule->second)) continue;
      if (const auto* selected = std::get_if<SelectedPeers>(&rule->second)) {
        if (!contains(selected->allowed_peers, peer)) continue;
        std::vector<std::string> list = announced_peers(*selected, local_node_id, peer);
        if (!list.empty())
          updates.emplace(key, FolderScopeUpdate{"selected_peers", list, updated_at});
        continue;
      }
    }
    // Reached when the folder has no rule or a stored SharedAll. Without a stamp there was no
    // change to report, so nothing is sent.
    if (stamp != rule_updated_at_ms.end()) {
      updates.emplace(key, FolderScopeUpdate{"shared_all", {}, updated_at});
    }
  }
  return updates;
}

bool FolderPermissions::apply_scope_updates(
    std::string_view local_node_id, std::string_view sender,
    const std::map<std::string, FolderScopeUpdate>& updates) {
  std::uint64_t latest_acceptable = now_ms() + kMaxScopeStampLeadMs;
  bool changed = false;
  // Rules taken early in this loop already govern later entries: "A" sorts before "A/B", so a
  // narrowed "A" is in force when "A/B" is judged.
  for (const auto& [received_key, update] : updates) {
    std::string key = normalize_folder_key(received_key);
    if (key.empty() || should_ignore(key)) continue;
    if (auto own = rules.find(key);
        own != rules.end() && std::holds_alternative<LocalOnly>(own->second)) {
      continue;
    }
    // A peer whose own changes to the folder are not taken may not change its rule either.
    if (!can_peer_write(key, sender)) continue;
    auto stamp = rule_updated_at_ms.find(key);
    std::uint64_t local_stamp = stamp == rule_updated_at_ms.end() ? 0 : stamp->second;
    // Only a strictly newer stamp passes: against a local 100, 100 is skipped and 101 goes on. A
    // stamp of 0 is never taken.
    if (update.updated_at_ms <= local_stamp || update.updated_at_ms > latest_acceptable) continue;

    FolderVisibility current = rule_for_path(key);
    if (update.mode == "shared_all") {
      // Removing a rule exposes the ancestor's, so the outcome is tried on a copy. With "A" open
      // to {s} and "A/B" to {s, x}, dropping the rule of "A/B" leaves {s} and is accepted; with no
      // rule on "A" it would leave SharedAll and is refused.
      FolderPermissions after = *this;
      after.rules.erase(key);
      if (!is_no_wider(after.rule_for_path(key), current)) continue;
      rules.erase(key);
    } else if (update.mode == "selected_peers") {
      SelectedPeers adopted;
      for (const std::string& peer : update.allowed_peers) {
        if (!peer.empty() && peer != local_node_id) adopted.allowed_peers.push_back(peer);
      }
      if (adopted.allowed_peers.empty()) continue;
      if (const auto* selected = std::get_if<SelectedPeers>(&current)) {
        // An announcement has no read-only field, so the marks are taken from the rule in force.
        // Without them a read-only peer would seem to gain write access and is_no_wider would
        // refuse even an unchanged list.
        for (const std::string& peer : adopted.allowed_peers) {
          if (contains(selected->read_only_peers, peer)) adopted.read_only_peers.push_back(peer);
        }
      }
      if (!is_no_wider(adopted, current)) continue;
      rules[key] = std::move(adopted);
    } else {
      continue;
    }
    // The sender's stamp is kept as it came, so the same announcement arriving again is no longer
    // newer and is skipped. Refused updates never get here and leave both maps alone.
    rule_updated_at_ms[key] = update.updated_at_ms;
    changed = true;
  }
  return changed;
}

}  // namespace varmello::sync
