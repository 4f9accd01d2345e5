#pragma once
// The chat attachment store in the vault directory: "talk_attachments/<id>/<name>" holds the
// bytes of each attachment staged here (uploads, local files up to 25 MB, copies fetched from
// peers). Larger files and folders are described, not copied: the path of a local file
// attached so is kept in "talk_attachments/.sources/<id>" at the moment this machine's user
// attaches it, and only that entry ever makes this machine read the file for someone. A
// message record that arrives from elsewhere, whatever origin and source it names, never does.
// Every function is blocking; every path built from an id tests the id first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/walled_folders.h"
#include "vault/chat/chat_records.h"
#include "vault/chat/message_links.h"

namespace varmello::chat {

inline constexpr std::uint64_t kDirectAttachmentLimit = 26'214'400;
inline constexpr std::uint64_t kInlinePreviewLimit = 49'152;
inline constexpr std::uint64_t kLocalSourceLimit = 268'435'456;
inline constexpr std::string_view kInvalidAttachmentIdText = "Érvénytelen csatolmány azonosító.";

struct UploadedTalkFileItem {
  std::string name;
  std::optional<std::string> mime;
  std::string data_base64;
};
VARMELLO_RECORD(UploadedTalkFileItem, JREQ(name), JDEF(mime), JREQ(data_base64));

struct UploadTalkAttachmentsReq {
  std::vector<std::string> uris;
  std::vector<UploadedTalkFileItem> uploaded_files;
};
VARMELLO_RECORD(UploadTalkAttachmentsReq, JDEF(uris), JDEF(uploaded_files));

// "att_<ms>_<16 hex digits of 8 random bytes>".
std::string new_attachment_id(std::uint64_t now_ms);
// 1 to 128 ASCII letters, digits, "-" or "_" (the store's rule, which replicated records meet
// too).
using vault::is_valid_attachment_id;
// The table type for the extension, else a usable declared type ("text/html" never), else
// "application/octet-stream".
std::string safe_mime_for_name(std::string_view name, std::optional<std::string_view> declared);
// PNG, JPEG, GIF and WebP: the images shown inline (never SVG).
bool is_safe_inline_raster_image(std::string_view mime);
std::string sha256_hex(std::string_view bytes);

// One record per upload, then one per non-blank URI; `origin_node_id` fills both origin fields.
base::Result<std::vector<vault::TalkAttachmentDto>> stage_talk_attachments(
    const std::filesystem::path& vault_dir, std::string_view origin_node_id,
    UploadTalkAttachmentsReq request, std::uint64_t now_ms);

struct AttachmentContent {
  std::string name;
  std::string mime;
  std::string bytes;
};

// The staged copy: the first regular file of the attachment's folder whose name does not start
// with "." (those are the cache writer's temporaries).
std::optional<AttachmentContent> load_staged_attachment(const std::filesystem::path& vault_dir,
                                                        std::string_view id);

// Keeps fetched bytes as the staged copy (through a "."-named temporary file).
base::Result<std::filesystem::path> save_cached_attachment_bytes(
    const std::filesystem::path& vault_dir, std::string_view id, std::string_view name,
    std::string_view bytes, std::uint64_t now_ms);

// The local file this machine's user attached under `id` without copying it, if any, by its
// canonical path. None when the recorded file has since been replaced by a symbolic link (it
// could lead anywhere, such as into the service's own folders) or when the file now lies in one
// of `refused_folders` (by path, or by identity under a second mount of a folder holding them).
std::optional<std::filesystem::path> recorded_attachment_source(
    const std::filesystem::path& vault_dir, std::string_view id,
    const base::WalledFolders& refused_folders = {});

struct AttachmentChunk {
  std::string name;
  std::string mime;
  std::string sha256;
  std::uint64_t total_bytes = 0;
  std::uint64_t offset = 0;
  bool eof = false;
  std::string bytes;
};

// A piece of an attachment this machine holds (its staged copy, or a source recorded here), for
// a peer. `record` is the stored attachment entry, if any: its name, type and hash are used,
// never its source. A recorded source is judged as recorded_attachment_source judges it, against
// `refused_folders`. Fails with "A kért Murrowen csatolmány nem érhető el ezen a gépen ({})."
base::Result<AttachmentChunk> read_authorized_talk_attachment_chunk(
    const std::filesystem::path& vault_dir, const std::optional<vault::TalkAttachmentDto>& record,
    std::string_view id, std::uint64_t offset, std::uint32_t max_length,
    const base::WalledFolders& refused_folders = {});

}  // namespace varmello::chat
