#pragma once
// What the file commander shows: listing rows with their redundancy badges, whole listings,
// browsable volumes and file previews. Locations travel as the canonical text of VfsUri.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::core {

enum class RedundancyLevel { unknown, red_one_copy, yellow_two_copies, green_three_plus };
VARMELLO_ENUM(RedundancyLevel, (unknown, "unknown"), (red_one_copy, "red_one_copy"),
              (yellow_two_copies, "yellow_two_copies"), (green_three_plus, "green_three_plus"));

// 0 copies: unknown, 1: red, 2: yellow, 3 or more: green.
RedundancyLevel redundancy_for_copy_count(std::uint32_t copy_count);

// What the file catalog knows about other copies of an entry's content.
struct EntryBadges {
  RedundancyLevel redundancy = RedundancyLevel::unknown;
  std::uint32_t copy_count = 0;
  bool has_cloud = false;
  bool has_ai_md = false;
  bool has_par2 = false;
  bool is_offline = false;
  std::optional<std::string> share_mode;

  friend bool operator==(const EntryBadges&, const EntryBadges&) = default;
};
VARMELLO_RECORD(EntryBadges, JDEF(redundancy), JDEF(copy_count), JDEF(has_cloud), JDEF(has_ai_md),
                JDEF(has_par2), JDEF(is_offline), JDEF(share_mode));

// One row of a folder listing.
struct FileEntry {
  std::string name;
  std::string uri;   // canonical VfsUri text
  std::string path;  // local: the file-system path as text; archive member: its inner path
  bool is_dir = false;
  bool is_archive = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string extension;  // without the dot, ASCII-lower-cased
  bool readonly = false;
  std::optional<std::string> blake3;
  EntryBadges badges;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};
VARMELLO_RECORD(FileEntry, JREQ(name), JREQ(uri), JREQ(path), JREQ(is_dir), JREQ(is_archive),
                JREQ(size), JREQ(modified_ms), JREQ(extension), JREQ(readonly), JREQ(blake3),
                JREQ(badges));

// One folder listing.
struct ListDirResponse {
  std::string uri;
  std::optional<std::string> parent_uri;  // none at the file-system root
  std::vector<FileEntry> entries;         // folders first, then by name
  std::optional<std::string> focus_name;  // the file's name when a file was asked for

  friend bool operator==(const ListDirResponse&, const ListDirResponse&) = default;
};
VARMELLO_RECORD(ListDirResponse, JREQ(uri), JREQ(parent_uri), JREQ(entries), JREQ(focus_name));

enum class VolumeKind {
  local_disk,
  removable_usb,
  network_mount,
  peer_drive,
  remote_server,
  cloud_drive,
  offline_catalog,
};
VARMELLO_ENUM(VolumeKind, (local_disk, "local_disk"), (removable_usb, "removable_usb"),
              (network_mount, "network_mount"), (peer_drive, "peer_drive"),
              (remote_server, "remote_server"), (cloud_drive, "cloud_drive"),
              (offline_catalog, "offline_catalog"));

// One volume the commander can browse.
struct VolumeInfo {
  std::string id;
  std::string label;
  std::string mount_path;
  std::string uri;
  VolumeKind kind = VolumeKind::local_disk;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool is_online = false;
  bool is_removable = false;

  friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};
VARMELLO_RECORD(VolumeInfo, JREQ(id), JREQ(label), JREQ(mount_path), JREQ(uri), JREQ(kind),
                JREQ(fs_type), JREQ(total_bytes), JREQ(available_bytes), JREQ(is_online),
                JREQ(is_removable));

// The preview of one file or folder.
struct PreviewPayload {
  std::string uri;
  std::string name;
  std::uint64_t size = 0;  // 0 for a folder
  std::string mime_hint;   // "inode/directory" for a folder
  bool is_text = false;
  std::optional<std::string> text_preview;  // only when is_text
  bool truncated = false;

  friend bool operator==(const PreviewPayload&, const PreviewPayload&) = default;
};
VARMELLO_RECORD(PreviewPayload, JREQ(uri), JREQ(name), JREQ(size), JREQ(mime_hint), JREQ(is_text),
                JREQ(text_preview), JREQ(truncated));

}  // namespace varmello::core
