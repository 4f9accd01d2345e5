#pragma once
// Chat files in the synchronised folder: ".quendrial-talk/channels/<id>.json" (replaced on every
// write) and ".quendrial-talk/events/<16-digit time>_<id>.json" (written once). The folder-sync
// engine carries them between machines; the pull round reads them all back in. Every file is
// one record as compact JSON, written to "<name>.json.tmp" and renamed over the final name.
// The files come from other machines: links (of files or of the chat folders) are neither read
// nor written through, and a file over 2 MiB is not read.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "chat/mesh_records.h"
#include "vault/chat/chat_records.h"
#include "vault/vault_manager.h"

namespace varmello::chat {

// The message file's name: the creation time zero-padded to 16 digits, "_", the id, ".json".
std::string message_file_name(const vault::TalkMessageDto& message);

// False when the id holds "/" or NUL or any step fails. A file that already holds the channel
// as at least as new (the same bytes, or a version with the same or a later `updated_at_ms`) is
// left as it is.
bool write_channel_to_sync_dir(const std::filesystem::path& sync_dir,
                               const vault::TalkChannelDto& channel);
// False also when a file of that name already exists (a message file is never rewritten).
bool write_message_to_sync_dir(const std::filesystem::path& sync_dir,
                               const vault::TalkMessageDto& message);

// Merges every channel file, then every message file in name order (oldest first); messages
// stored as "local" or without a status become "mesh_synced", and none keeps a verified mark
// (the folder proves no account, sender_claims.h). Unreadable files are skipped.
MergedChat ingest_talk_from_sync_dir_blocking(vault::VaultManager& vault,
                                              const std::filesystem::path& sync_dir);

// Writes every stored channel and at most 200 messages into the folder, the oldest of those
// whose file is not there yet; the number of channel files written.
base::Result<std::size_t> export_talk_to_sync_dir_blocking(vault::VaultManager& vault,
                                                           const std::filesystem::path& sync_dir);

}  // namespace varmello::chat
