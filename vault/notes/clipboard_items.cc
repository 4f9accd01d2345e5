/*
 * Stores and reads the rows of `clipboard_items`. Creating and updating build a full
 * ClipboardItemDto, bind it by name and then read the row back on the same connection, so the
 * caller gets what the table holds and not just what was sent. Creation trims the short text
 * fields and fills blank ones with defaults, while an update lays the fields present in the
 * request over the stored item as they are. Reads share one column list and the same leniency
 * about tags.
 */
#include "vault/notes/clipboard_items.h"

#include <array>
#include <string>

#include "base/ids.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/notes/text_lines_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Used by the SELECTs and by the INSERT, whose VALUES names pair with these columns by position. A
// column added or moved here must be added or moved there too; the UPDATE has its own SET list.
constexpr std::string_view kClipColumns =
    "id, kind, title, content, image_data, source_app, tags_json, pinned, favorite, "
    "workspace_id, sync_scope, share_scope, created_at_ms, updated_at_ms";

// Tags that do not read give an empty list.
constexpr std::array<std::string_view, 1> kLenientClipColumns = {"tags"};

// Cuts derived titles only: content of 100 letters gives a title of 72, while a title sent with
// 100 is stored whole.
constexpr std::size_t kClipTitleCharacters = 72;

std::string clip_trimmed(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

// Text of white space alone counts as missing: "  " gives the fallback, " prompt " gives "prompt".
std::string clip_trimmed_or(std::string_view text, std::string fallback) {
  std::string value = clip_trimmed(text);
  return value.empty() ? fallback : value;
}

// An empty optional keeps the stored value. A present one replaces it even when it holds "" or
// false, so a request can clear a field.
template <class T>
void apply_clip_change(const std::optional<T>& value, T& stored) {
  if (value) stored = *value;
}

// No row with the id gives an empty optional, not an error; the callers decide what that means.
base::Result<std::optional<ClipboardItemDto>> read_item(db::Connection& connection,
                                                        std::string_view id) {
  db::Statement statement = TRY(connection.prepare("SELECT " + std::string(kClipColumns) +
                                                   " FROM clipboard_items WHERE id=?1"));
  TRY(statement.bind_all(id));
  return db::read_first_row<ClipboardItemDto>(statement, kLenientClipColumns);
}

// A missing row is an internal error here, not a not-found one: the caller has just written it and
// still holds the lock.
base::Result<ClipboardItemDto> read_back(db::Connection& connection, std::string_view id) {
  auto item = TRY(read_item(connection, id));
  if (!item) return base::Error::internal("Clipboard item " + std::string(id) + " missing");
  return std::move(*item);
}

// Only content of no characters gets the fixed title. The first line is trimmed before it is cut,
// so leading spaces do not use up the 72 characters; "\nafter" has an empty first line and gives
// an empty title.
std::string derived_title(std::string_view content) {
  if (content.empty()) return "Vágólap elem";
  return notes_internal::first_characters(
      base::trim_white_space(notes_internal::first_line(content)), kClipTitleCharacters);
}

}  // namespace

base::Result<std::vector<ClipboardItemDto>> list_clipboard_items(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Rowid settles ties between items updated in the same millisecond, the later inserted first;
  // without it SQLite could return them in any order.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT " + std::string(kClipColumns) +
      " FROM clipboard_items ORDER BY pinned DESC, updated_at_ms DESC, rowid DESC LIMIT " +
      std::to_string(kClipboardListLimit)));
  std::vector<ClipboardItemDto> items;
  TRY(db::visit_readable_rows<ClipboardItemDto>(
      statement, [&](ClipboardItemDto&& item) { items.push_back(std::move(item)); },
      kLenientClipColumns));
  return items;
}

base::Result<ClipboardItemDto> create_clipboard_item(VaultManager& vault,
                                                     CreateClipboardItemReq request) {
  // Either content or an image is enough. The trimming serves the test alone: content " c " is
  // stored with its spaces.
  if (base::trim_white_space(request.content).empty() &&
      base::trim_white_space(request.image_data).empty()) {
    return base::Error::invalid("A vágólap elem tartalma nem lehet üres.");
  }
  const std::uint64_t now = vault.now_ms();
  std::string title = clip_trimmed(request.title);
  // Must run before the content is moved into the item below.
  if (title.empty()) title = derived_title(request.content);
  // Content, image and tags are taken as sent. A blank kind or scope gets its default, while a
  // blank source app or workspace stays empty.
  ClipboardItemDto item{
      .id = base::new_prefixed_id("clip_"),
      .kind = clip_trimmed_or(request.kind, default_clip_kind()),
      .title = std::move(title),
      .content = std::move(request.content),
      .image_data = std::move(request.image_data),
      .source_app = clip_trimmed(request.source_app),
      .tags = std::move(request.tags),
      .pinned = request.pinned,
      .favorite = request.favorite,
      .workspace_id = clip_trimmed(request.workspace_id),
      .sync_scope = clip_trimmed_or(request.sync_scope, default_sync_scope()),
      .share_scope = clip_trimmed_or(request.share_scope, default_share_scope()),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  TRY(db::execute_record(connection,
                         "INSERT INTO clipboard_items (" + std::string(kClipColumns) +
                             ") VALUES (:id, :kind, :title, :content, :image_data, :source_app, "
                             ":tags_json, :pinned, :favorite, :workspace_id, :sync_scope, "
                             ":share_scope, :created_at_ms, :updated_at_ms)",
                         item));
  return read_back(connection, item.id);
}

base::Result<ClipboardItemDto> update_clipboard_item(VaultManager& vault, std::string_view id,
                                                     const UpdateClipboardItemReq& request) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Read under the same hold of the lock as the UPDATE: that statement writes nearly every column,
  // so a change made in between would be overwritten with older values.
  auto stored = TRY(read_item(connection, id));
  if (!stored) return base::Error::not_found("Clipboard item " + std::string(id) + " not found");
  ClipboardItemDto item = std::move(*stored);
  apply_clip_change(request.kind, item.kind);
  apply_clip_change(request.title, item.title);
  apply_clip_change(request.content, item.content);
  apply_clip_change(request.image_data, item.image_data);
  apply_clip_change(request.source_app, item.source_app);
  apply_clip_change(request.tags, item.tags);
  apply_clip_change(request.pinned, item.pinned);
  apply_clip_change(request.favorite, item.favorite);
  apply_clip_change(request.workspace_id, item.workspace_id);
  apply_clip_change(request.sync_scope, item.sync_scope);
  apply_clip_change(request.share_scope, item.share_scope);
  // The update time moves past the stored one even within one millisecond or under a clock set
  // back: a snapshot import keeps the copy with the later (or equal) time, so an edit stamped
  // with the stored time or an earlier one would lose to the copy it replaced.
  item.updated_at_ms = base::next_record_revision(vault.now_ms(), item.updated_at_ms);
  // Tags the request leaves out keep their stored text: a text that does not read (written by
  // another version, or damaged) reads as no tags, and writing that back would wipe them when
  // only the content was touched (as a capture of the same text does).
  const std::string tags = request.tags ? "tags_json=:tags_json, " : "";
  // The creation time is not in the SET list and so stays. A request with no fields still writes
  // the new update time, which moves the item up in the list.
  TRY(db::execute_record(
      connection,
      "UPDATE clipboard_items SET kind=:kind, title=:title, content=:content, "
      "image_data=:image_data, source_app=:source_app, " +
          tags +
          "pinned=:pinned, favorite=:favorite, workspace_id=:workspace_id, "
          "sync_scope=:sync_scope, share_scope=:share_scope, updated_at_ms=:updated_at_ms "
          "WHERE id=:id",
      item));
  return read_back(connection, item.id);
}

base::Result<bool> delete_clipboard_item(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM clipboard_items WHERE id=?1", id));
  // The count belongs to the last statement on this connection, so nothing may run between the
  // DELETE and this line. An unknown id gives false, not an error.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
