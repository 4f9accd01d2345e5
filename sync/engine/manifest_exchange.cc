/*
 * Cuts a manifest into several messages, sends them in order and joins them again at the other
 * end. Both ends of a stream have to use the same form, which manifest_form picks from the peer's
 * capabilities. split_manifest moves the records into parts by estimated size, send_manifest
 * writes those parts and a closing PhaseDone, and recv_manifest gathers parts until that PhaseDone
 * arrives. Splitting and joining share one convention: the folder rules and the ids travel in the
 * first part and are read from there only.
 */
#include "sync/engine/manifest_exchange.h"

#include <algorithm>
#include <iterator>

namespace varmello::sync {
namespace {

// A generous estimate of one record's encoded size: its path plus the record's keys and numbers.
std::size_t record_bytes(const std::string& path) { return path.size() * 2 + 192; }

base::Error unexpected_message(const ControlMsg& message) {
  return base::Error::invalid("Expected Manifest, got " + control_msg_debug_text(message));
}

}  // namespace

// Searches only the peer's list, for an exact match; an empty list gives the single form.
ManifestForm manifest_form(const std::vector<std::string>& peer_capabilities) {
  bool peer_has = std::find(peer_capabilities.begin(), peer_capabilities.end(),
                            kManifestPartsCapability) != peer_capabilities.end();
  return peer_has ? ManifestForm::parts : ManifestForm::single;
}

std::vector<control::Manifest> split_manifest(control::Manifest&& manifest,
                                              std::size_t part_bytes) {
  // Starting with one part lets callers read parts[0] even when the manifest is empty.
  std::vector<control::Manifest> parts(1);
  parts[0].folder_scopes = std::move(manifest.folder_scopes);
  parts[0].folder_scope_updates = std::move(manifest.folder_scope_updates);
  parts[0].manifest_id = std::move(manifest.manifest_id);
  parts[0].changes_since = std::move(manifest.changes_since);
  // Counts estimated record bytes; the rules and ids just moved into the first part are not
  // included.
  std::size_t used = 0;
  auto room_for = [&](const std::string& path, std::size_t extra = 0) {
    std::size_t bytes = record_bytes(path) + extra;
    // The used > 0 test keeps a record larger than part_bytes from leaving an empty part before
    // it. With part_bytes 600, five-letter paths count 5 * 2 + 192 = 202 each: two fill a part to
    // 404, and the third, which would make 606, opens the next.
    if (used > 0 && used + bytes > part_bytes) {
      parts.emplace_back();
      used = 0;
    }
    used += bytes;
    // The pointer holds only until the next call, since emplace_back may reallocate the vector.
    return &parts.back();
  };
  // The records' nodes move into the parts, in path order: nothing is copied.
  while (!manifest.entries.empty()) {
    auto node = manifest.entries.extract(manifest.entries.begin());
    // An agreed hash travels in the part of its file.
    auto agreed = manifest.agreed_hashes.find(node.key());
    bool has_agreed = agreed != manifest.agreed_hashes.end();
    // Entry and hash are sized together before either is placed, so no cut can fall between them.
    control::Manifest* part = room_for(node.key(), has_agreed ? node.key().size() + 80 : 0);
    if (has_agreed) {
      part->agreed_hashes.insert(part->agreed_hashes.end(), manifest.agreed_hashes.extract(agreed));
    }
    part->entries.insert(part->entries.end(), std::move(node));
  }
  // Hashes of paths without a record (none from build_manifest) go with the first part.
  parts[0].agreed_hashes.merge(manifest.agreed_hashes);
  while (!manifest.dirs.empty()) {
    auto node = manifest.dirs.extract(manifest.dirs.begin());
    auto& dirs = room_for(node.key())->dirs;
    dirs.insert(dirs.end(), std::move(node));
  }
  // Removed paths go on filling whichever part the folder records left open, so one part can mix
  // kinds of records.
  for (auto& path : manifest.removed_entries) {
    room_for(path)->removed_entries.push_back(std::move(path));
  }
  for (auto& path : manifest.removed_dirs) room_for(path)->removed_dirs.push_back(std::move(path));
  return parts;
}

std::vector<control::Manifest> split_manifest(const control::Manifest& manifest,
                                              std::size_t part_bytes) {
  return split_manifest(control::Manifest(manifest), part_bytes);
}

// The body starts only when awaited and the manifest is a reference, so it must stay alive until
// the await ends.
boost::asio::awaitable<base::Result<void>> send_manifest(net::SendStream& send,
                                                         control::Manifest&& manifest,
                                                         ManifestForm form, FrameTimeouts timeouts,
                                                         std::size_t part_bytes) {
  if (form == ManifestForm::single) {
    ControlMsg whole = std::move(manifest);
    co_return co_await send_control(send, whole, timeouts);
  }
  for (auto& part : split_manifest(std::move(manifest), part_bytes)) {
    ControlMsg message = std::move(part);
    auto sent = co_await send_control(send, message, timeouts);
    // Without PhaseDone the peer's recv_manifest cannot take the parts sent so far for a whole
    // manifest.
    if (!sent) co_return sent;
  }
  ControlMsg done = control::PhaseDone{};
  co_return co_await send_control(send, done, timeouts);
}

boost::asio::awaitable<base::Result<void>> send_manifest(net::SendStream& send,
                                                         const control::Manifest& manifest,
                                                         ManifestForm form, FrameTimeouts timeouts,
                                                         std::size_t part_bytes) {
  // The copy is a temporary of this co_await expression, so it lives until the inner send has
  // finished.
  co_return co_await send_manifest(send, control::Manifest(manifest), form, timeouts, part_bytes);
}

boost::asio::awaitable<base::Result<control::Manifest>> recv_manifest(net::RecvStream& recv,
                                                                      ManifestForm form,
                                                                      FrameTimeouts timeouts,
                                                                      std::size_t max_bytes) {
  control::Manifest whole;
  bool first = true;
  std::size_t received = 0;
  while (true) {
    std::size_t bytes = 0;
    auto message = co_await recv_control(recv, timeouts, &bytes);
    if (!message) co_return std::unexpected(message.error());
    if (form == ManifestForm::parts && !first &&
        std::holds_alternative<control::PhaseDone>(*message)) {
      co_return whole;
    }
    auto* part = std::get_if<control::Manifest>(&*message);
    if (!part) co_return std::unexpected(unexpected_message(*message));
    // A single message is complete by itself and returns before max_bytes is consulted.
    if (form == ManifestForm::single) co_return std::move(*part);
    received += bytes;
    // A total equal to the bound still passes. A refusal returns at once and leaves the peer's
    // remaining messages unread on the stream.
    if (received > max_bytes) {
      co_return std::unexpected(
          base::Error::invalid("Peer manifest exceeds " + std::to_string(max_bytes) + " bytes"));
    }
    if (first) {
      whole.folder_scopes = std::move(part->folder_scopes);
      whole.folder_scope_updates = std::move(part->folder_scope_updates);
      whole.manifest_id = std::move(part->manifest_id);
      whole.changes_since = std::move(part->changes_since);
    }
    // Removed paths are appended in order of arrival, and a path listed twice stays twice.
    whole.removed_entries.insert(whole.removed_entries.end(),
                                 std::make_move_iterator(part->removed_entries.begin()),
                                 std::make_move_iterator(part->removed_entries.end()));
    whole.removed_dirs.insert(whole.removed_dirs.end(),
                              std::make_move_iterator(part->removed_dirs.begin()),
                              std::make_move_iterator(part->removed_dirs.end()));
    // A path given twice keeps the value given last, as within one message: the part takes
    // over what it lacks of the records so far (their nodes move, nothing is copied).
    part->entries.merge(whole.entries);
    // With a and b held and a part giving b and c, the merge moves only a into the part; the older
    // b stays behind in whole and is dropped by this assignment.
    whole.entries = std::move(part->entries);
    part->dirs.merge(whole.dirs);
    whole.dirs = std::move(part->dirs);
    part->agreed_hashes.merge(whole.agreed_hashes);
    whole.agreed_hashes = std::move(part->agreed_hashes);
    first = false;
  }
}

}  // namespace varmello::sync
