/*
 * Keeps the anonymisation run's jobs, items and entity links in the vault's database. An item is
 * spread over three tables: its own row, a full-text row for searching and one link per
 * pseudonymous id, and storing or deleting it changes them in one transaction so that they stay in
 * step. Original values are removed before anything is written. Methods that read an item back
 * through `get_anonim_item` first let their own database lock go, because that call takes the lock
 * itself. Searching goes through the full-text table and then narrows the rows in memory.
 */
#include "vault/anonymisation/anonim_store.h"

#include <algorithm>
#include <array>

#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "vault/db/fts_prefix_query.h"
#include "vault/db/record_rows.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

namespace {

// Makes an owned copy, so the result does not depend on the caller's buffer.
std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Treats a missing id and one of white space alike, so both upserts make or look up an id instead
// of storing an empty one.
bool blank(const std::optional<std::string>& id) {
  return !id || base::trim_white_space(*id).empty();
}

// List columns that do not parse read as empty lists rather than failing the row.
constexpr std::array<std::string_view, 5> kLenientLists = {"warnings", "tags", "linked_contact_ids",
                                                           "entity_mappings", "warnings_json"};

// The record's counters and times are unsigned while the columns can hold negative numbers, so
// `max(x, 0)` reads -3 as 0 and leaves 7 as 7. The alias gives the computed column its plain name
// back, which the mapping to the record goes by.
constexpr std::string_view kJobColumns =
    "id, root_path, include_subfolders, status, max(total_files, 0) AS total_files, "
    "max(processed_files, 0) AS processed_files, max(docs_count, 0) AS docs_count, "
    "max(images_count, 0) AS images_count, max(videos_count, 0) AS videos_count, "
    "max(contacts_created, 0) AS contacts_created, max(pii_tokens_count, 0) AS pii_tokens_count, "
    "max(secrets_redacted_count, 0) AS secrets_redacted_count, output_dir, local_model, "
    "warnings_json, max(created_at_ms, 0) AS created_at_ms, "
    "max(updated_at_ms, 0) AS updated_at_ms";

// Builds the column list for plain and joined queries from one set of names. A leading '#' marks a
// number that must not read as negative: with prefix "i.", "#byte_size" becomes "max(i.byte_size,
// 0) AS byte_size" and "ext" becomes "i.ext AS ext". The prefix is needed in the join because the
// full-text table has columns of the same names, such as `file_name`, and a bare name would be
// ambiguous.
std::string item_columns(std::string_view prefix) {
  const std::string p(prefix);
  std::string out;
  for (std::string_view name : {"id",
                                "job_id",
                                "source_path",
                                "file_name",
                                "media_kind",
                                "ext",
                                "#byte_size",
                                "markdown_anonymized",
                                "output_md_path",
                                "brain_doc_id",
                                "pii_session_id",
                                "ocr_text",
                                "visual_description",
                                "transcript_text",
                                "tags_json",
                                "redacted_image_path",
                                "#face_count",
                                "#faces_redacted_count",
                                "face_mode",
                                "#pii_tokens_count",
                                "#secrets_redacted_count",
                                "linked_contact_ids_json",
                                "entity_mappings_json",
                                "engine_used",
                                "warnings_json",
                                "#created_at_ms",
                                "#updated_at_ms"}) {
    if (!out.empty()) out += ", ";
    if (name.front() == '#') {
      const std::string column(name.substr(1));
      out += "max(" + p + column + ", 0) AS " + column;
    } else {
      out += p + std::string(name) + " AS " + std::string(name);
    }
  }
  return out;
}

// Shared by both search queries. The items come out in the order of the query, and a row that
// cannot be read is left out instead of failing the whole list.
base::Result<std::vector<AnonimItemDto>> readable_items(db::Statement& statement) {
  std::vector<AnonimItemDto> items;
  TRY(db::visit_readable_rows<AnonimItemDto>(
      statement, [&](AnonimItemDto&& item) { items.push_back(std::move(item)); }, kLenientLists));
  return items;
}

// Takes the list by value, so the caller's request keeps its originals and just the copy meant for
// storing loses them.
std::vector<AnonimEntityMapping> without_originals(std::vector<AnonimEntityMapping> mappings) {
  for (AnonimEntityMapping& mapping : mappings) mapping.original.reset();
  return mappings;
}

// Gives the full-text table the tags as plain text, while the item row holds them as JSON: {"a",
// "b"} becomes "a", a line break and "b". An empty list gives an empty text.
std::string join_lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) joined += '\n';
    joined += texts[i];
  }
  return joined;
}

// One link per pseudonymous id per item; a repeated id replaces the earlier row. The first
// failure ends the writes: the item is stored with all its links or not at all.
base::Result<void> write_entity_links(db::Connection& connection, std::string_view item_id,
                                      const std::vector<AnonimEntityMapping>& mappings,
                                      std::uint64_t now) {
  for (const AnonimEntityMapping& mapping : mappings) {
    // A mapping without a pseudonymous id has nothing to link by; it still stays in the item's
    // mappings JSON.
    if (mapping.anon_id.empty()) continue;
    // Built from the code and the masked preview, for example "P-1A2B3C4D (ab***ef)", so the label
    // carries no original value.
    const std::string label = mapping.anon_id + " (" + mapping.masked_preview + ")";
    // The link id is made anew on each write, so a link that replaces an earlier one also gets a
    // new id and a new creation time.
    TRY(connection.execute(
        "INSERT OR REPLACE INTO anonim_entity_links (id, anon_token, entity_kind, contact_id, "
        "company_id, display_label, source_item_id, created_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        base::new_prefixed_id("alink_"), mapping.anon_id, mapping.entity_kind, mapping.contact_id,
        mapping.company_id, label, item_id, now));
  }
  return base::ok();
}

// What the lookup by source path brings back. The time stays signed, as the column holds it, and
// is passed on to the insert without conversion.
struct FoundItem {
  std::string id;
  std::int64_t created_at_ms = 0;
};

}  // namespace

// Stores a job, or updates the one with the same id, and returns the record built in memory
// without reading the row again.
base::Result<AnonimJobDto> upsert_anonim_job(VaultManager& vault,
                                             const UpsertAnonimJobReq& request) {
  const std::uint64_t now = vault.now_ms();
  const std::string id = blank(request.id) ? base::new_prefixed_id("ajob_") : *request.id;
  // The SQL below binds this JSON text, while the returned record carries the list itself.
  const std::string warnings = base::json::to_json(request.warnings);
  AnonimJobDto job{
      .id = id,
      .root_path = trimmed(request.root_path),
      .include_subfolders = request.include_subfolders,
      .status = trimmed(request.status),
      .total_files = request.total_files,
      .processed_files = request.processed_files,
      .docs_count = request.docs_count,
      .images_count = request.images_count,
      .videos_count = request.videos_count,
      .contacts_created = request.contacts_created,
      .pii_tokens_count = request.pii_tokens_count,
      .secrets_redacted_count = request.secrets_redacted_count,
      .output_dir = trimmed(request.output_dir),
      .local_model = trimmed(request.local_model),
      .warnings = request.warnings,
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  {
    // Finds the creation time of an existing job so that the returned record shows it. A negative
    // stored value becomes 0, as it does when jobs are listed.
    db::Statement statement =
        TRY(connection.prepare("SELECT created_at_ms FROM anonim_jobs WHERE id=?1"));
    TRY(statement.bind_all(id));
    if (TRY(statement.step())) {
      job.created_at_ms =
          static_cast<std::uint64_t>(std::max<std::int64_t>(TRY(statement.column_int64(0)), 0));
    }
  }
  // ON CONFLICT updates the existing row instead of replacing it. The root path, the subfolder
  // flag and the creation time are not in the update list, so the row keeps those from its first
  // insert, while status, counters, texts and warnings take the new values.
  TRY(connection.execute(
      "INSERT INTO anonim_jobs (id, root_path, include_subfolders, status, total_files, "
      "processed_files, docs_count, images_count, videos_count, contacts_created, "
      "pii_tokens_count, secrets_redacted_count, output_dir, local_model, warnings_json, "
      "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
      "?13, ?14, ?15, ?16, ?17) ON CONFLICT(id) DO UPDATE SET status=excluded.status, "
      "total_files=excluded.total_files, processed_files=excluded.processed_files, "
      "docs_count=excluded.docs_count, images_count=excluded.images_count, "
      "videos_count=excluded.videos_count, contacts_created=excluded.contacts_created, "
      "pii_tokens_count=excluded.pii_tokens_count, "
      "secrets_redacted_count=excluded.secrets_redacted_count, output_dir=excluded.output_dir, "
      "local_model=excluded.local_model, warnings_json=excluded.warnings_json, "
      "updated_at_ms=excluded.updated_at_ms",
      job.id, job.root_path, job.include_subfolders ? 1 : 0, job.status, job.total_files,
      job.processed_files, job.docs_count, job.images_count, job.videos_count, job.contacts_created,
      job.pii_tokens_count, job.secrets_redacted_count, job.output_dir, job.local_model, warnings,
      job.created_at_ms, now));
  return job;
}

base::Result<std::vector<AnonimJobDto>> list_anonim_jobs(VaultManager& vault, std::uint32_t limit) {
  // Keeps the limit within 1 to 200: 0 becomes 1 and 500 becomes 200.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, 200);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // `rowid` puts jobs with the same update time in a fixed order, the later inserted first.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT " + std::string(kJobColumns) +
      " FROM anonim_jobs ORDER BY updated_at_ms DESC, rowid DESC LIMIT ?1"));
  TRY(statement.bind_all(clamped));
  std::vector<AnonimJobDto> jobs;
  TRY(db::visit_readable_rows<AnonimJobDto>(
      statement, [&](AnonimJobDto&& job) { jobs.push_back(std::move(job)); }, kLenientLists));
  return jobs;
}

// Stores one file's result. The id comes from the request, else from the item already stored for
// the same source path, else it is new, so running over the same file again updates its item. The
// item is then read back, because the update can keep some stored values that the request does not
// have.
base::Result<AnonimItemDto> upsert_anonim_item(VaultManager& vault,
                                               const UpsertAnonimItemReq& request) {
  // Trimmed before the lookup and stored in the same form, so the path compares equal on the next
  // run.
  const std::string source_path = trimmed(request.source_path);
  const std::string file_name = trimmed(request.file_name);
  if (source_path.empty() || file_name.empty()) {
    return base::Error::invalid("Palquinder item requires source_path and file_name");
  }
  const std::uint64_t now = vault.now_ms();
  // Must come before the JSON is built and the links are written, since both use this stripped
  // copy.
  const std::vector<AnonimEntityMapping> mappings = without_originals(request.entity_mappings);

  // The lookup has its own block, so its statement and lock are gone before the write below takes
  // the lock again.
  std::optional<FoundItem> found;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Statement statement = TRY(lock.connection().prepare(
        "SELECT id, created_at_ms FROM anonim_items WHERE source_path=?1 LIMIT 1"));
    TRY(statement.bind_all(source_path));
    if (TRY(statement.step())) {
      found = FoundItem{.id = TRY(statement.column_text(0)),
                        .created_at_ms = TRY(statement.column_int64(1))};
    }
  }
  std::string id;
  // True just when the id is made here, which is the one case where no full-text row can exist
  // under it. An id sent by the caller may already be stored, so it does not count as fresh.
  const bool fresh_id = !found && blank(request.id);
  std::int64_t created_at = static_cast<std::int64_t>(now);
  // A sent id wins over the one found by path, while the creation time still comes from the row
  // found by path. With no sent id, a stored path gives both its id and its time; with neither,
  // the item is new and starts now.
  if (!blank(request.id)) {
    id = *request.id;
    if (found) created_at = found->created_at_ms;
  } else if (found) {
    id = found->id;
    created_at = found->created_at_ms;
  } else {
    id = base::new_prefixed_id("aitm_");
  }
  const std::string tags = base::json::to_json(request.tags);
  const std::string contacts = base::json::to_json(request.linked_contact_ids);
  const std::string mappings_json = base::json::to_json(mappings);
  const std::string warnings = base::json::to_json(request.warnings);
  std::string face_mode = trimmed(request.face_mode);
  // An empty mode means the same as "none", and the update below treats "none" as having no news
  // about faces.
  if (face_mode.empty()) face_mode = "none";
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    // One transaction: a reader never sees the item row without its full-text row, nor an item
    // without its links.
    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    // The writes sit in a lambda so that a failing TRY leaves the lambda and not the whole method;
    // otherwise the rollback below would be skipped and the transaction left open.
    auto written = [&]() -> base::Result<void> {
      // On a known id the face fields change only when the request brings something: a stored face
      // count of 3 stays 3 if the request has 0 and becomes 5 if it has 5. An empty image path and
      // a mode of "none" keep the stored values in the same way, so a repeated run does not wipe
      // an earlier redaction. The source path and creation time are not in the update list and
      // stay as first stored. The other columns take the request's values, empty ones included.
      TRY(connection.execute(
          "INSERT INTO anonim_items (id, job_id, source_path, file_name, media_kind, ext, "
          "byte_size, markdown_anonymized, output_md_path, brain_doc_id, pii_session_id, "
          "ocr_text, visual_description, transcript_text, tags_json, redacted_image_path, "
          "face_count, faces_redacted_count, face_mode, pii_tokens_count, "
          "secrets_redacted_count, linked_contact_ids_json, entity_mappings_json, engine_used, "
          "warnings_json, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
          "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, "
          "?26, ?27) ON CONFLICT(id) DO UPDATE SET job_id=excluded.job_id, "
          "file_name=excluded.file_name, media_kind=excluded.media_kind, ext=excluded.ext, "
          "byte_size=excluded.byte_size, markdown_anonymized=excluded.markdown_anonymized, "
          "output_md_path=excluded.output_md_path, brain_doc_id=excluded.brain_doc_id, "
          "pii_session_id=excluded.pii_session_id, ocr_text=excluded.ocr_text, "
          "visual_description=excluded.visual_description, "
          "transcript_text=excluded.transcript_text, tags_json=excluded.tags_json, "
          "redacted_image_path=CASE WHEN excluded.redacted_image_path<>'' THEN "
          "excluded.redacted_image_path ELSE redacted_image_path END, "
          "face_count=CASE WHEN excluded.face_count>0 THEN excluded.face_count ELSE face_count "
          "END, faces_redacted_count=CASE WHEN excluded.faces_redacted_count>0 THEN "
          "excluded.faces_redacted_count ELSE faces_redacted_count END, "
          "face_mode=CASE WHEN excluded.face_mode NOT IN ('none', '') THEN excluded.face_mode "
          "ELSE face_mode END, pii_tokens_count=excluded.pii_tokens_count, "
          "secrets_redacted_count=excluded.secrets_redacted_count, "
          "linked_contact_ids_json=excluded.linked_contact_ids_json, "
          "entity_mappings_json=excluded.entity_mappings_json, "
          "engine_used=excluded.engine_used, warnings_json=excluded.warnings_json, "
          "updated_at_ms=excluded.updated_at_ms",
          id, trimmed(request.job_id), source_path, file_name, trimmed(request.media_kind),
          trimmed(request.ext), request.byte_size, request.markdown_anonymized,
          trimmed(request.output_md_path), trimmed(request.brain_doc_id),
          trimmed(request.pii_session_id), request.ocr_text, request.visual_description,
          request.transcript_text, tags, trimmed(request.redacted_image_path), request.face_count,
          request.faces_redacted_count, face_mode, request.pii_tokens_count,
          request.secrets_redacted_count, contacts, mappings_json, trimmed(request.engine_used),
          warnings, created_at, now));
      // `item_id` is not indexed, so the delete scans the full-text table: a new item, which
      // has no full-text row yet, skips it and a run over many files stays linear.
      if (!fresh_id) TRY(connection.execute("DELETE FROM anonim_items_fts WHERE item_id=?1", id));
      // The full-text row is written anew rather than updated, so the old one must be deleted
      // first or the item would match twice and show stale text. It repeats the searchable texts
      // of the item row; a text added to one for searching must be added here.
      TRY(connection.execute(
          "INSERT INTO anonim_items_fts (item_id, file_name, markdown_anonymized, ocr_text, "
          "visual_description, transcript_text, tags) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          id, file_name, request.markdown_anonymized, request.ocr_text, request.visual_description,
          request.transcript_text, join_lines(request.tags)));
      // Runs inside the same transaction, so a failing link also undoes the item and full-text
      // rows.
      TRY(write_entity_links(connection, id, mappings, now));
      return base::ok();
    }();
    if (!written) {
      (void)connection.execute_batch("ROLLBACK");
      // Reports the error that stopped the writes; the outcome of the rollback is dropped so that
      // it cannot hide that error.
      return std::move(written).error();
    }
    TRY(connection.execute_batch("COMMIT"));
  }
  // Comes after the block has released the lock, since the read takes it again. It returns the row
  // as stored, including face values kept from an earlier run.
  auto fresh = TRY(get_anonim_item(vault, id));
  if (!fresh) return base::Error::internal("Failed to read inserted anonim item");
  return std::move(*fresh);
}

// An unknown id gives an empty optional, so a caller can tell "no such item" from a failed read.
base::Result<std::optional<AnonimItemDto>> get_anonim_item(VaultManager& vault,
                                                           std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(
      lock.connection().prepare("SELECT " + item_columns("") + " FROM anonim_items WHERE id=?1"));
  // Trimmed, so spaces around the given id do not matter.
  TRY(statement.bind_all(base::trim_white_space(id)));
  return db::read_first_row<AnonimItemDto>(statement, kLenientLists);
}

// Returns true when an item row was deleted. With an unknown id the deletes still run and commit,
// and the result is false.
base::Result<bool> delete_anonim_item(VaultManager& vault, std::string_view id) {
  const std::string item_id = trimmed(id);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // One transaction, each part required: an item whose own row, full-text row or entity links
  // cannot be deleted stays whole, instead of staying behind unsearchable and cut off from its
  // contacts, or being gone while its text stays in the index or its links still name it.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // The full-text and link rows are found by the item's id held in them, so nothing has to be read
  // from the item row first.
  TRY(connection.execute("DELETE FROM anonim_items_fts WHERE item_id=?1", item_id));
  TRY(connection.execute("DELETE FROM anonim_entity_links WHERE source_item_id=?1", item_id));
  TRY(connection.execute("DELETE FROM anonim_items WHERE id=?1", item_id));
  // Must directly follow the item's delete: the count is that of the latest statement, and after
  // one of the earlier deletes it would count full-text or link rows instead.
  const bool removed = connection.changes() > 0;
  TRY(transaction.commit());
  return removed;
}

// Finds items by text, or lists the latest ones when there is no text to search for. The media
// kind and the job are applied afterwards to the rows already read, so `limit` bounds the rows
// read and the result can be shorter.
base::Result<std::vector<AnonimItemDto>> search_anonim_items(
    VaultManager& vault, std::optional<std::string_view> query,
    std::optional<std::string_view> media_kind, std::optional<std::string_view> job_id,
    std::uint32_t limit) {
  const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, 300);
  // Empty both when no query is given and when the query yields no expression; either way the
  // plain listing below is used instead of a MATCH.
  const std::optional<std::string> expression =
      query ? sanitize_anonim_fts(*query) : std::optional<std::string>();
  std::vector<AnonimItemDto> items;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    if (expression) {
      // The full-text table supplies the matches and the item table the data, joined by the item
      // id. Matches are ordered by update time, not by how well they match.
      db::Statement statement = TRY(lock.connection().prepare(
          "SELECT " + item_columns("i.") +
          " FROM anonim_items i JOIN anonim_items_fts f ON f.item_id = i.id "
          "WHERE anonim_items_fts MATCH ?1 ORDER BY i.updated_at_ms DESC, i.rowid DESC LIMIT ?2"));
      TRY(statement.bind_all(*expression, clamped));
      items = TRY(readable_items(statement));
    } else {
      // Needs no prefix, since a single table leaves no name ambiguous.
      db::Statement statement = TRY(lock.connection().prepare(
          "SELECT " + item_columns("") +
          " FROM anonim_items ORDER BY updated_at_ms DESC, rowid DESC LIMIT ?1"));
      TRY(statement.bind_all(clamped));
      items = TRY(readable_items(statement));
    }
  }
  const std::string kind = media_kind ? trimmed(*media_kind) : std::string();
  // A missing or blank kind and the word "all" mean no filter; other values must equal the stored
  // kind exactly, case included.
  if (!kind.empty() && kind != "all") {
    std::erase_if(items, [&](const AnonimItemDto& item) { return item.media_kind != kind; });
  }
  if (job_id && !base::trim_white_space(*job_id).empty()) {
    std::erase_if(items, [&](const AnonimItemDto& item) { return item.job_id != *job_id; });
  }
  return items;
}

// Hands out an item's anonymised text with its values put back. The result goes to the caller and
// is not written to the item, which keeps its anonymised text.
base::Result<std::optional<std::string>> rehydrate_anonim_item(VaultManager& vault,
                                                               std::string_view id) {
  auto item = TRY(get_anonim_item(vault, id));
  // An unknown id gives an empty optional, which differs from an item whose text is empty.
  if (!item) return std::optional<std::string>();
  // The item's own session id goes along with the text, as tokens belong to the session stored
  // with the item. The lock taken for reading the item is already released here.
  return std::optional<std::string>(rehydrate_from_ai(vault, item->markdown_anonymized, {},
                                                      std::string_view(item->pii_session_id)));
}

// Writes the face fields exactly as given, apart from trimming the texts. Unlike the upsert, which
// keeps stored values when the new ones are 0, empty or "none", this can set them back to 0 or
// "none".
base::Result<std::optional<AnonimItemDto>> update_anonim_item_face_redaction(
    VaultManager& vault, std::string_view id, std::string_view redacted_image_path,
    std::int64_t face_count, std::int64_t faces_redacted_count, std::string_view face_mode) {
  const std::uint64_t now = vault.now_ms();
  const std::string item_id = trimmed(id);
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    // The full-text row needs no change, because none of the columns set here is part of it.
    TRY(connection.execute(
        "UPDATE anonim_items SET redacted_image_path=?1, face_count=?2, faces_redacted_count=?3, "
        "face_mode=?4, updated_at_ms=?5 WHERE id=?6",
        trimmed(redacted_image_path), face_count, faces_redacted_count, trimmed(face_mode), now,
        item_id));
    // SQLite counts a matched row even if its values stay the same, so 0 means that no item has
    // this id.
    if (connection.changes() == 0) return std::optional<AnonimItemDto>();
  }
  // Called after the block so that the lock above is released before the read takes it.
  return get_anonim_item(vault, item_id);
}

// Lists the links of different items together, newest first, with the limit kept within 1 to 500.
base::Result<std::vector<AnonimEntityLinkDto>> list_anonim_entity_links(VaultManager& vault,
                                                                        std::uint32_t limit) {
  const std::uint32_t clamped = std::clamp<std::uint32_t>(limit, 1, 500);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, anon_token, entity_kind, contact_id, company_id, display_label, source_item_id, "
      "max(created_at_ms, 0) AS created_at_ms FROM anonim_entity_links "
      "ORDER BY created_at_ms DESC, rowid DESC LIMIT ?1"));
  TRY(statement.bind_all(clamped));
  std::vector<AnonimEntityLinkDto> links;
  // No lenient lists are passed, since a link has no list fields.
  TRY(db::visit_readable_rows<AnonimEntityLinkDto>(
      statement, [&](AnonimEntityLinkDto&& link) { links.push_back(std::move(link)); }));
  return links;
}

// Turns what a user typed into a full-text prefix expression. An empty result means there is
// nothing to match, and `search_anonim_items` then lists the latest items.
std::optional<std::string> sanitize_anonim_fts(std::string_view query) {
  return db::fts_prefix_query(query);
}

}  // namespace varmello::vault
