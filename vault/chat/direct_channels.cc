/*
 * Maps the two sides of a direct conversation to a fixed channel id, then finds or creates the
 * channel stored under that id. The id is computed first, from the untouched spec, and the lookup,
 * the insert and the final read all run under one database lock. An existing row ends the work
 * early, so the spec's names, participants and metadata matter only on first use.
 */
#include "vault/chat/direct_channels.h"

#include "base/text.h"
#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "vault/chat/chat_rows_internal.h"
#include "vault/db/record_rows.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Keys that differ only in letter case or outer white space must hash alike: " Anna" and "anna"
// both become "anna".
std::string normalized_key(std::string_view key) {
  return unicode_lowercase(base::trim_white_space(key));
}

}  // namespace

std::string compute_direct_channel_id(std::string_view kind, std::string_view local_key,
                                      std::string_view target_key) {
  std::string hashed;
  std::string prefix;
  if (kind == "dm_user" || kind == "dm_device") {
    std::string a = normalized_key(local_key);
    std::string b = normalized_key(target_key);
    // Each side passes its own key as the local one, so the pair is sorted before hashing. Local
    // "bob" with target "anna" and local "anna" with target "bob" both hash "dm_user:anna:bob";
    // without the swap the two machines would open different channels.
    if (b < a) std::swap(a, b);
    hashed = std::string(kind) + ":" + a + ":" + b;
    prefix = kind == "dm_user" ? "chn_dm_usr_" : "chn_dm_dev_";
  } else {
    // Any kind other than the two above lands here, and the local key plays no part, so different
    // local sides with the same target share one id.
    hashed = "dm_agent:" + normalized_key(target_key);
    prefix = "chn_dm_agt_";
  }
  const auto digest = crypto::blake3(std::string_view(hashed));
  // Sixteen hex digits keep the first 64 bits of the digest. Changing this length, the prefixes or
  // the hashed text would give existing conversations new ids.
  return prefix + crypto::to_hex(digest).substr(0, 16);
}

base::Result<TalkChannelDto> ensure_direct_talk_channel(VaultManager& vault,
                                                        DirectChannelSpec spec) {
  const std::string id = compute_direct_channel_id(spec.kind, spec.local_key, spec.target_key);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto existing = TRY(chat_internal::read_channel(connection, id));
  if (existing) return std::move(*existing);

  const std::uint64_t now = vault.now_ms();
  std::string name = chat_internal::trimmed(spec.name);
  // The label is copied rather than moved because the row below stores it as well.
  if (name.empty()) name = spec.target_label;
  TalkChannelDto row{
      .id = id,
      .name = std::move(name),
      .topic = std::move(spec.topic),
      .kind = "direct",
      .project_id = {},
      .linked_folder_uri = {},
      .participants = std::move(spec.participants),
      .meeting_notes = {},
      .whiteboard_strokes = {},
      .target_type = std::move(spec.kind),
      .target_id = std::move(spec.target_key),
      .target_label = std::move(spec.target_label),
      .target_meta = spec.target_meta.is_null() ? base::json::Value::from_canonical_text("{}")
                                                : std::move(spec.target_meta),
      .visibility = "private",
      .created_by_device = std::move(spec.created_by_device),
      .created_by_sub = std::move(spec.created_by_sub),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  TRY(db::execute_record(
      connection,
      "INSERT INTO talk_channels (id, name, topic, kind, project_id, linked_folder_uri, "
      "participants_json, meeting_notes, whiteboard_json, created_at_ms, updated_at_ms, "
      "target_type, target_id, target_label, target_meta_json, created_by_device, "
      "created_by_sub) VALUES (:id, :name, :topic, 'direct', '', '', :participants_json, '', "
      "'[]', :created_at_ms, :updated_at_ms, :target_type, :target_id, :target_label, "
      ":target_meta_json, :created_by_device, :created_by_sub)",
      row));
  // Reading the row back gives a new channel the same form as one that was already stored, since
  // both come through read_channel.
  auto stored = TRY(chat_internal::read_channel(connection, id));
  if (!stored) return base::Error::internal("Created direct channel missing");
  return std::move(*stored);
}

}  // namespace varmello::vault
