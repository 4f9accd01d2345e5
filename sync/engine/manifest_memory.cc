/*
 * Turns a whole manifest into the changes since the last one sent, and turns received changes back
 * into a whole manifest. to_send compares against the records it stored for that peer and then
 * replaces them; received_from applies changes to the records it holds. Ids tie the two sides
 * together: a mismatch makes to_send fall back to a whole manifest and makes received_from refuse.
 * One mutex guards the three per-peer maps.
 */
#include "sync/engine/manifest_memory.h"

#include <array>
#include <cstdint>

#include "crypto/random.h"

namespace varmello::sync {
namespace {

// Writes 16 random bytes as 32 hex digits, high half first: the byte 0xa7 becomes "a7".
std::string fresh_manifest_id() {
  std::array<std::uint8_t, 16> bytes{};
  crypto::random_bytes(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    id.push_back(kDigits[byte >> 4]);
    id.push_back(kDigits[byte & 0x0f]);
  }
  return id;
}

// The records of `now` that `before` lacks or holds otherwise go to `changed`, the paths of
// `before` that `now` lacks to `removed`: both maps are walked once, side by side.
template <class Record>
void diff_records(const std::map<std::string, Record>& before,
                  const std::map<std::string, Record>& now, std::map<std::string, Record>& changed,
                  std::vector<std::string>& removed) {
  auto old_it = before.begin();
  auto new_it = now.begin();
  while (old_it != before.end() || new_it != now.end()) {
    // Relies on both maps having the same key order. With a, b, d before and a, b, c now, c sorts
    // below d and counts as added; then now is at its end and d counts as removed.
    if (new_it == now.end() || (old_it != before.end() && old_it->first < new_it->first)) {
      removed.push_back(old_it->first);
      ++old_it;
    } else if (old_it == before.end() || new_it->first < old_it->first) {
      changed.emplace_hint(changed.end(), new_it->first, new_it->second);
      ++new_it;
    } else {
      if (!(old_it->second == new_it->second)) {
        changed.emplace_hint(changed.end(), new_it->first, new_it->second);
      }
      ++old_it;
      ++new_it;
    }
  }
}

template <class Record>
void apply_records(std::map<std::string, Record>& held, std::map<std::string, Record>& changed,
                   const std::vector<std::string>& removed) {
  // Removals come first, so a path that is both removed and changed ends up held. Erasing a path
  // that is not held does nothing.
  for (const auto& path : removed) held.erase(path);
  for (auto& [path, record] : changed) held.insert_or_assign(path, std::move(record));
}

}  // namespace

std::string ManifestMemory::held_id(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  auto held = held_.find(peer);
  return held == held_.end() ? std::string() : held->second.id;
}

control::Manifest ManifestMemory::to_send(const std::string& peer, control::Manifest manifest,
                                          const std::string& peer_holds) {
  control::Manifest out;
  // Rules and agreed hashes are sent in full each time; only entries and folders are reduced to
  // changes.
  out.folder_scopes = std::move(manifest.folder_scopes);
  out.folder_scope_updates = std::move(manifest.folder_scope_updates);
  out.agreed_hashes = std::move(manifest.agreed_hashes);
  out.manifest_id = fresh_manifest_id();
  std::lock_guard lock(mutex_);
  Records& last = sent_[peer];
  // A peer seen for the first time gets a blank record here with an empty id, so without the empty
  // test an empty peer_holds would match it and pass for changes.
  const bool changes = !peer_holds.empty() && last.id == peer_holds;
  if (changes) {
    out.changes_since = last.id;
    diff_records(last.entries, manifest.entries, out.entries, out.removed_entries);
    diff_records(last.dirs, manifest.dirs, out.dirs, out.removed_dirs);
  } else {
    // These are copies because the originals move into the stored records below.
    out.entries = manifest.entries;
    out.dirs = manifest.dirs;
  }
  // The stored records may be replaced only after the comparison above has read them. This happens
  // before the send's outcome is known; if the message is lost, the peer names an older id and the
  // next manifest is whole.
  last.id = out.manifest_id;
  last.entries = std::move(manifest.entries);
  last.dirs = std::move(manifest.dirs);
  figures_[peer] =
      SentManifestFigures{changes, out.entries.size() + out.dirs.size() +
                                       out.removed_entries.size() + out.removed_dirs.size()};
  return out;
}

base::Result<control::Manifest> ManifestMemory::received_from(const std::string& peer,
                                                              control::Manifest received) {
  std::lock_guard lock(mutex_);
  if (received.changes_since.empty()) {
    if (received.manifest_id.empty()) {
      // Without an id there is nothing for later changes to refer to, so the older manifest is
      // dropped too.
      held_.erase(peer);
    } else {
      held_[peer] = Records{received.manifest_id, received.entries, received.dirs};
    }
    received.removed_entries.clear();
    received.removed_dirs.clear();
    return received;
  }
  auto found = held_.find(peer);
  if (found == held_.end() || found->second.id != received.changes_since) {
    // Dropping the held manifest makes held_id return an empty string, which leads the sender's
    // to_send to a whole manifest.
    if (found != held_.end()) held_.erase(found);
    return std::unexpected(
        base::Error::invalid("Peer manifest changes follow a manifest this machine does not hold"));
  }
  Records& held = found->second;
  apply_records(held.entries, received.entries, received.removed_entries);
  apply_records(held.dirs, received.dirs, received.removed_dirs);
  control::Manifest whole;
  // Built from the held records, since apply_records has moved the received ones away.
  // changes_since and the removed lists stay empty, as in a whole manifest.
  whole.entries = held.entries;
  whole.dirs = held.dirs;
  whole.folder_scopes = std::move(received.folder_scopes);
  whole.folder_scope_updates = std::move(received.folder_scope_updates);
  whole.agreed_hashes = std::move(received.agreed_hashes);
  whole.manifest_id = received.manifest_id;
  // A manifest without an id cannot be named by the next Hello: nothing is held then.
  if (received.manifest_id.empty()) {
    held_.erase(found);
  } else {
    held.id = std::move(received.manifest_id);
  }
  return whole;
}

// With the sent records gone, the next to_send to this peer gives a whole manifest, whatever id
// the peer names.
void ManifestMemory::forget(const std::string& peer) {
  std::lock_guard lock(mutex_);
  sent_.erase(peer);
  held_.erase(peer);
  figures_.erase(peer);
}

// A peer that was sent nothing yet, or was forgotten, gives the default figures: no changes and
// zero records.
SentManifestFigures ManifestMemory::last_sent(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  auto found = figures_.find(peer);
  return found == figures_.end() ? SentManifestFigures{} : found->second;
}

}  // namespace varmello::sync
