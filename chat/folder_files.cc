#include "chat/folder_files.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "chat/sender_claims.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kExportMessageLimit = 200;
constexpr auto kEveryMessage = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
// The files come from other machines through the folder sync: a record larger than a peer
// exchange could carry is not one of ours.
constexpr std::size_t kChatFileMaxBytes = 2u << 20;

bool usable_id(const std::string& id) {
  return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

fs::path talk_dir(const fs::path& sync_dir) { return sync_dir / ".quendrial-talk"; }

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(path, error);
}

// ".quendrial-talk" and its "channels" or "events" as real folders of the sync folder: a link
// there (which the folder sync may bring from another machine) would let chat files be read from
// or written into any folder of this machine.
bool inside_talk_dir(const fs::path& sync_dir, const fs::path& folder) {
  return !is_link(talk_dir(sync_dir)) && !is_link(folder);
}

bool write_record(const fs::path& sync_dir, const fs::path& target, const std::string& json) {
  if (!inside_talk_dir(sync_dir, target.parent_path())) return false;
  std::error_code error;
  // A sync folder that is gone (a drive not mounted, a folder moved away) is not made again
  // around a chat record: the engine's next scan would find it nearly empty and send every file
  // it recorded there to the peers as deleted. The records stay in the vault for a later export.
  if (!fs::is_directory(sync_dir, error)) return false;
  fs::create_directories(target.parent_path(), error);
  if (error) return false;
  if (!inside_talk_dir(sync_dir, target.parent_path())) return false;
  fs::path temporary = target;
  temporary += ".tmp";
  return base::write_file_atomic_via(target, temporary, json).has_value();
}

// The regular ".json" files of a directory (case-sensitive extension), in listing order; links
// are not followed.
std::vector<fs::path> json_files(const fs::path& sync_dir, const fs::path& directory) {
  std::vector<fs::path> files;
  if (!inside_talk_dir(sync_dir, directory)) return files;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return files;
  for (const fs::directory_entry& entry : it) {
    if (entry.path().extension() != ".json") continue;
    std::error_code kind_error;
    if (!fs::is_regular_file(entry.symlink_status(kind_error))) continue;
    files.push_back(entry.path());
  }
  return files;
}

// The names of every entry of a directory, whatever their kind (the message writer leaves any
// entry of its file's name alone); none when it is a link or cannot be listed.
std::set<std::string> entry_names(const fs::path& sync_dir, const fs::path& directory) {
  std::set<std::string> names;
  if (!inside_talk_dir(sync_dir, directory)) return names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// One record of the folder, read as a stranger's input: at most the size limit.
template <class Record>
std::optional<Record> read_record(const fs::path& file) {
  auto text = base::read_file_limited(file, kChatFileMaxBytes);
  if (!text) return std::nullopt;
  auto record = base::json::read_json<Record>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

std::string message_file_name(const vault::TalkMessageDto& message) {
  char time[32];
  std::snprintf(time, sizeof time, "%016llu",
                static_cast<unsigned long long>(message.created_at_ms));
  return std::string(time) + "_" + message.id + ".json";
}

// Whether the channel file `existing` (its text) already carries what `json`, this machine's
// `channel`, would: the same bytes, or a version of the channel that every machine's merge takes
// as at least as new (a merge takes a channel only when it is newer than the one stored). Two
// machines that each made the same channel keep versions that differ in fields no merge
// reconciles (such as its creation time); rewriting the file with this machine's version would
// change the sync folder on every round, and the other machine would rewrite it back.
bool file_carries_channel(const std::string& existing, const std::string& json,
                          const vault::TalkChannelDto& channel) {
  if (existing == json) return true;
  auto stored = base::json::read_json<vault::TalkChannelDto>(existing);
  return stored && stored->id == channel.id && stored->topic != vault::kSyncPlaceholderTopic &&
         channel.topic != vault::kSyncPlaceholderTopic &&
         stored->updated_at_ms >= channel.updated_at_ms;
}

bool write_channel_to_sync_dir(const fs::path& sync_dir, const vault::TalkChannelDto& channel) {
  if (!usable_id(channel.id)) return false;
  const fs::path target = talk_dir(sync_dir) / "channels" / (channel.id + ".json");
  std::string json = base::json::to_json(channel);
  if (!is_link(target)) {
    if (auto existing = base::read_file_limited(target, kChatFileMaxBytes);
        existing && file_carries_channel(*existing, json, channel)) {
      return true;
    }
  }
  return write_record(sync_dir, target, json);
}

bool write_message_to_sync_dir(const fs::path& sync_dir, const vault::TalkMessageDto& message) {
  if (!usable_id(message.id)) return false;
  const fs::path target = talk_dir(sync_dir) / "events" / message_file_name(message);
  std::error_code error;
  if (fs::exists(target, error) || fs::is_symlink(target, error)) return false;
  return write_record(sync_dir, target, base::json::to_json(message));
}

MergedChat ingest_talk_from_sync_dir_blocking(vault::VaultManager& vault,
                                              const fs::path& sync_dir) {
  MergedChat merged;
  for (const fs::path& file : json_files(sync_dir, talk_dir(sync_dir) / "channels")) {
    auto channel = read_record<vault::TalkChannelDto>(file);
    if (!channel) continue;
    auto changed = vault::upsert_talk_channel_synced(vault, *channel);
    if (changed && *changed) merged.channels.push_back(std::move(*channel));
  }
  std::vector<fs::path> messages = json_files(sync_dir, talk_dir(sync_dir) / "events");
  std::sort(messages.begin(), messages.end());
  for (const fs::path& file : messages) {
    auto message = read_record<vault::TalkMessageDto>(file);
    if (!message) continue;
    if (message->delivery_status.empty() || message->delivery_status == kStatusLocal) {
      message->delivery_status = std::string(kStatusMeshSynced);
    }
    // Whoever holds the sync key writes this folder: it proves no account.
    const bool unmarked = take_in_remote_message(*message, false);
    auto inserted = vault::upsert_talk_message_synced(vault, *message);
    if (!inserted || !*inserted) continue;
    if (unmarked) log_unproven_verified_mark(*message, "sync folder");
    merged.messages.push_back(std::move(*message));
  }
  return merged;
}

base::Result<std::size_t> export_talk_to_sync_dir_blocking(vault::VaultManager& vault,
                                                           const fs::path& sync_dir) {
  auto channels = TRY(vault::list_talk_channels(vault));
  std::size_t written = 0;
  for (const vault::TalkChannelDto& channel : channels) {
    if (write_channel_to_sync_dir(sync_dir, channel)) ++written;
  }
  // A pass writes at most kExportMessageLimit messages, the oldest of those the folder lacks: a
  // message whose file is there (written by its broadcast or an earlier pass) takes no place, so
  // a store of any size reaches the folder over a few passes instead of its oldest messages being
  // tried on every pass and the later ones never.
  const std::set<std::string> present = entry_names(sync_dir, talk_dir(sync_dir) / "events");
  auto messages = TRY(vault::list_talk_messages_since(vault, 0, kEveryMessage));
  std::size_t tried = 0;
  for (const vault::TalkMessageDto& message : messages) {
    if (tried == kExportMessageLimit) break;
    if (!usable_id(message.id) || present.contains(message_file_name(message))) continue;
    ++tried;
    write_message_to_sync_dir(sync_dir, message);
  }
  return written;
}

}  // namespace varmello::chat
