#include "sync/engine/manifest_exchange.h"

#include <algorithm>

namespace varmello::sync {
namespace {

// A generous estimate of one record's encoded size: its path plus the record's keys and numbers.
std::size_t record_bytes(const std::string& path) { return path.size() * 2 + 192; }

base::Error unexpected_message(const ControlMsg& message) {
  return base::Error::invalid("Expected Manifest, got " + control_msg_debug_text(message));
}

}  // namespace

ManifestForm manifest_form(const std::vector<std::string>& peer_capabilities) {
  bool peer_has = std::find(peer_capabilities.begin(), peer_capabilities.end(),
                            kManifestPartsCapability) != peer_capabilities.end();
  return peer_has ? ManifestForm::parts : ManifestForm::single;
}

namespace {

// Where each part begins and ends in the manifest's two maps: records in path order, entries
// before folders, a new part when the next record would take the current one past
// `part_bytes` (a part holds at least one record).
struct PartBounds {
  ManifestEntryIter first_entry, last_entry;
  ManifestDirIter first_dir, last_dir;
};

std::vector<PartBounds> part_bounds(const control::Manifest& manifest, std::size_t part_bytes) {
  std::vector<PartBounds> parts;
  parts.push_back({manifest.entries.begin(), manifest.entries.begin(), manifest.dirs.begin(),
                   manifest.dirs.begin()});
  std::size_t used = 0;
  auto room_for = [&](const std::string& path) {
    std::size_t bytes = record_bytes(path);
    if (used > 0 && used + bytes > part_bytes) {
      PartBounds next = parts.back();
      next.first_entry = next.last_entry;
      next.first_dir = next.last_dir;
      parts.push_back(next);
      used = 0;
    }
    used += bytes;
  };
  for (auto at = manifest.entries.begin(); at != manifest.entries.end(); ++at) {
    room_for(at->first);
    parts.back().last_entry = std::next(at);
  }
  for (auto at = manifest.dirs.begin(); at != manifest.dirs.end(); ++at) {
    room_for(at->first);
    parts.back().last_dir = std::next(at);
  }
  return parts;
}

boost::asio::awaitable<base::Result<void>> send_text(net::SendStream& send, const std::string& text,
                                                     FrameTimeouts timeouts) {
  auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size());
  co_return co_await write_frame(send, kControlFrameTag, bytes, timeouts);
}

}  // namespace

std::vector<control::Manifest> split_manifest(const control::Manifest& manifest,
                                              std::size_t part_bytes) {
  std::vector<control::Manifest> parts;
  for (const PartBounds& bounds : part_bounds(manifest, part_bytes)) {
    control::Manifest& part = parts.emplace_back();
    part.entries.insert(bounds.first_entry, bounds.last_entry);
    part.dirs.insert(bounds.first_dir, bounds.last_dir);
  }
  parts[0].folder_scopes = manifest.folder_scopes;
  parts[0].folder_scope_updates = manifest.folder_scope_updates;
  return parts;
}

boost::asio::awaitable<base::Result<void>> send_manifest(net::SendStream& send,
                                                         const control::Manifest& manifest,
                                                         ManifestForm form, FrameTimeouts timeouts,
                                                         std::size_t part_bytes) {
  // Each message is encoded from the manifest's own maps: a copy of a large folder's records
  // into a message costs as much as encoding them.
  if (form == ManifestForm::single) {
    std::string whole =
        encode_manifest_part(manifest, manifest.entries.begin(), manifest.entries.end(),
                             manifest.dirs.begin(), manifest.dirs.end(), true);
    co_return co_await send_text(send, whole, timeouts);
  }
  bool first = true;
  for (const PartBounds& bounds : part_bounds(manifest, part_bytes)) {
    std::string part = encode_manifest_part(manifest, bounds.first_entry, bounds.last_entry,
                                            bounds.first_dir, bounds.last_dir, first);
    first = false;
    auto sent = co_await send_text(send, part, timeouts);
    if (!sent) co_return sent;
  }
  ControlMsg done = control::PhaseDone{};
  co_return co_await send_control(send, done, timeouts);
}

boost::asio::awaitable<base::Result<control::Manifest>> recv_manifest(net::RecvStream& recv,
                                                                      ManifestForm form,
                                                                      FrameTimeouts timeouts) {
  control::Manifest whole;
  bool first = true;
  while (true) {
    auto message = co_await recv_control(recv, timeouts);
    if (!message) co_return std::unexpected(message.error());
    if (form == ManifestForm::parts && !first &&
        std::holds_alternative<control::PhaseDone>(*message)) {
      co_return whole;
    }
    auto* part = std::get_if<control::Manifest>(&*message);
    if (!part) co_return std::unexpected(unexpected_message(*message));
    if (form == ManifestForm::single) co_return std::move(*part);
    if (first) {
      whole.folder_scopes = std::move(part->folder_scopes);
      whole.folder_scope_updates = std::move(part->folder_scope_updates);
    }
    // A path given twice keeps the value given last, as within one message: the part takes
    // over what it lacks of the records so far (their nodes move, nothing is copied).
    part->entries.merge(whole.entries);
    whole.entries = std::move(part->entries);
    part->dirs.merge(whole.dirs);
    whole.dirs = std::move(part->dirs);
    first = false;
  }
}

}  // namespace varmello::sync
