#include "vault/catalog/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/log.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vault/catalog/search_matches.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

bool path_exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

std::string replace_backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// How many distinct volumes hold one content, and whether one of them is a cloud volume.
struct CopyCount {
  std::uint32_t count = 0;
  bool has_cloud = false;
};
VARMELLO_RECORD(CopyCount, JREQ(count), JREQ(has_cloud));

// The row of a volume that may hold a listed folder.
struct VolumeMount {
  std::string id;
  std::string mount_path;
};
VARMELLO_RECORD(VolumeMount, JREQ(id), JREQ(mount_path));

// The label of one volume holding a content.
struct CopyVolume {
  std::string label;
  bool is_cloud = false;
};
VARMELLO_RECORD(CopyVolume, JREQ(label), JREQ(is_cloud));

// What the catalog adds to a file of a local listing.
struct LocalBadges {
  std::optional<std::string> blake3;
  bool has_ai_md = false;
  bool has_par2 = false;
};
VARMELLO_RECORD(LocalBadges, JREQ(blake3), JREQ(has_ai_md), JREQ(has_par2));

// One stored row below a listed folder.
struct ListedRow {
  std::string rel_path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::optional<std::string> blake3;
  bool is_dir = false;
  std::string extension;
  bool has_ai_md = false;
  bool has_par2 = false;
};
VARMELLO_RECORD(ListedRow, JREQ(rel_path), JREQ(size), JREQ(modified_ms), JREQ(blake3),
                JREQ(is_dir), JREQ(extension), JREQ(has_ai_md), JREQ(has_par2));

// A search hit's volume mount, read beside the hit.
struct HitMount {
  std::string mount_path;
};
VARMELLO_RECORD(HitMount, JREQ(mount_path));

// A MAX over a content's rows is NULL for a value the rows never set: it means no cloud copy.
constexpr std::string_view kLenientCloudFlag[] = {"has_cloud"};

// The copy counts of the given contents, one indexed lookup per hash.
class CopyCounter {
 public:
  static base::Result<CopyCounter> prepare(db::Connection& connection) {
    return CopyCounter(TRY(connection.prepare(
        "SELECT COUNT(DISTINCT e2.volume_id) AS count, MAX(v2.is_cloud) AS has_cloud FROM "
        "entries e2 JOIN volumes v2 ON v2.id = e2.volume_id WHERE e2.blake3 = ?1")));
  }

  // Nothing when the content is not catalogued. A lookup that fails (a damaged page, a lock)
  // is the caller's error: it must not pass for a content with no other copy.
  base::Result<std::optional<CopyCount>> lookup(const std::string& blake3) {
    if (auto cached = cache_.find(blake3); cached != cache_.end()) return cached->second;
    std::optional<CopyCount> found = TRY(query(blake3));
    cache_.emplace(blake3, found);
    return found;
  }

 private:
  explicit CopyCounter(db::Statement statement) : statement_(std::move(statement)) {}

  base::Result<std::optional<CopyCount>> query(const std::string& blake3) {
    TRY(statement_.reset());
    TRY(statement_.bind(1, blake3));
    // An aggregate always brings its one row.
    if (!TRY(statement_.step())) return base::Error::io("The copy count of a content is missing");
    auto copies = db::RowReader<CopyCount>(statement_, kLenientCloudFlag).read();
    if (!copies || copies->count == 0) return std::optional<CopyCount>();
    return std::optional<CopyCount>(std::move(*copies));
  }

  db::Statement statement_;
  std::unordered_map<std::string, std::optional<CopyCount>> cache_;
};

core::RedundancyLevel redundancy_of(bool is_dir, std::uint32_t copy_count) {
  return is_dir ? core::RedundancyLevel::unknown : core::redundancy_for_copy_count(copy_count);
}

// The labels of the distinct volumes holding each content, in the order the rows bring them.
struct CopyLabels {
  std::vector<std::string> labels;
  bool has_cloud = false;
};

// A volume that may hold copies.
struct CopyHolder {
  std::string id;
  std::string label;
  bool is_cloud = false;
};
VARMELLO_RECORD(CopyHolder, JREQ(id), JREQ(label), JREQ(is_cloud));

// With more volumes than this, the rows of a content are read one by one instead of asking
// each volume for its first copy.
constexpr std::size_t kMaxVolumeProbes = 64;

// The copies of each content, computed once per hash. Each volume is asked for its first row
// holding the content (one lookup in the hash and volume index), and the volumes are taken in
// the order of those rows: the order in which a pass over the content's rows would first bring
// them, at a cost that does not grow with the number of copies.
base::Result<std::unordered_map<std::string, CopyLabels>> copy_labels_for(
    db::Connection& connection, const std::vector<CatalogSearchHit>& hits) {
  std::unordered_map<std::string, CopyLabels> index;
  std::vector<CopyHolder> volumes;
  {
    db::Statement listed =
        TRY(connection.prepare("SELECT id, label, is_cloud FROM volumes ORDER BY rowid"));
    const db::RowReader<CopyHolder> reader(listed);
    while (TRY(listed.step())) {
      if (auto volume = reader.read()) volumes.push_back(std::move(*volume));
    }
  }
  const bool probe = volumes.size() <= kMaxVolumeProbes;
  db::Statement rows = TRY(connection.prepare(
      probe ? "SELECT rowid FROM entries INDEXED BY idx_entries_blake3_volume WHERE blake3 = ?1 "
              "AND volume_id = ?2 ORDER BY rowid LIMIT 1"
            : "SELECT v.label, v.is_cloud FROM entries e JOIN volumes v ON v.id = e.volume_id "
              "WHERE e.blake3 = ?1 ORDER BY e.rowid"));
  const db::RowReader<CopyVolume> reader(rows);
  for (const CatalogSearchHit& hit : hits) {
    if (!hit.blake3 || index.contains(*hit.blake3)) continue;
    CopyLabels& copies = index[*hit.blake3];
    const auto add = [&copies](std::string label, bool is_cloud) {
      if (std::find(copies.labels.begin(), copies.labels.end(), label) == copies.labels.end()) {
        copies.labels.push_back(std::move(label));
      }
      if (is_cloud) copies.has_cloud = true;
    };
    if (!probe) {
      TRY(rows.reset());
      TRY(rows.bind(1, *hit.blake3));
      while (TRY(rows.step())) {
        auto volume = reader.read();
        if (volume) add(std::move(volume->label), volume->is_cloud);
      }
      continue;
    }
    std::vector<std::pair<std::int64_t, const CopyHolder*>> first_rows;
    for (const CopyHolder& volume : volumes) {
      TRY(rows.reset());
      TRY(rows.bind_all(*hit.blake3, volume.id));
      if (!TRY(rows.step())) continue;
      if (auto row_id = rows.column_int64(0)) first_rows.emplace_back(*row_id, &volume);
    }
    std::sort(first_rows.begin(), first_rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row_id, volume] : first_rows) add(volume->label, volume->is_cloud);
  }
  return index;
}

// One read transaction over the search's statements, ended when it goes out of scope. Each
// statement outside a transaction takes and gives back the database's shared lock on its own
// (file-lock calls, a look for a hot journal, a fresh read of the log's index): a search runs
// hundreds of lookups, and one transaction also reads them all from the same snapshot. On a
// connection already inside a transaction, or when BEGIN fails, the statements run as before.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(db::Connection& connection) {
    if (sqlite3_get_autocommit(connection.handle()) == 0) return;
    if (sqlite3_exec(connection.handle(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
      handle_ = connection.handle();
    }
  }
  ~ReadSnapshot() {
    // Nothing was written: ending it can only give the lock back.
    if (handle_ && sqlite3_get_autocommit(handle_) == 0) {
      sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
      if (sqlite3_get_autocommit(handle_) == 0) {
        sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
      }
    }
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  sqlite3* handle_ = nullptr;
};

struct SearchRow {
  CatalogSearchHit hit;
  std::string local_path;
};

// The rows of a listing, read under the lock; the mount-path check comes after it.
struct VolumeRows {
  std::string mount_path;
  std::map<std::string, core::FileEntry> by_name;
};

std::string normalise_catalog_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return replace_backslashes(std::string(path));
}

core::FileEntry implied_folder(std::string_view volume_id, const std::string& folder,
                               const std::string& segment, std::uint64_t modified_ms) {
  core::FileEntry entry;
  const std::string rel_path = folder.empty() ? segment : folder + "/" + segment;
  entry.name = segment;
  entry.uri = catalog_uri(volume_id, rel_path);
  entry.path = rel_path;
  entry.is_dir = true;
  entry.modified_ms = modified_ms;
  entry.readonly = true;
  return entry;
}

base::Result<VolumeRows> read_listing_rows(VaultManager& vault, std::string_view volume_id,
                                           const std::string& folder) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  const std::string not_found = "Catalog volume '" + std::string(volume_id) + "' not found";
  VolumeRows listing;
  {
    auto volume = TRY(db::query_record<HitMount>(
        connection, "SELECT mount_path FROM volumes WHERE id = ?1", volume_id));
    if (!volume) return base::Error::not_found(not_found);
    listing.mount_path = std::move(volume->mount_path);
  }
  CopyCounter copies = TRY(CopyCounter::prepare(connection));
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  // Below a folder only the rows whose path starts with "folder/" are read: in byte order they
  // lie between "folder/" and "folder0" ("0" follows "/").
  db::Statement rows = TRY(connection.prepare(
      prefix.empty()
          ? "SELECT rel_path, size, modified_ms, blake3, is_dir, extension, has_ai_md, has_par2 "
            "FROM entries WHERE volume_id = ?1"
          : "SELECT rel_path, size, modified_ms, blake3, is_dir, extension, has_ai_md, has_par2 "
            "FROM entries WHERE volume_id = ?1 AND rel_path >= ?2 AND rel_path < ?3"));
  TRY(rows.bind(1, volume_id));
  if (!prefix.empty()) {
    TRY(rows.bind(2, prefix));
    TRY(rows.bind(3, folder + "0"));
  }
  const db::RowReader<ListedRow> reader(rows);
  while (TRY(rows.step())) {
    auto row = reader.read();
    if (!row) continue;  // a damaged row is left out of the listing
    if (!row->rel_path.starts_with(prefix)) continue;
    const std::string rest = row->rel_path.substr(prefix.size());
    if (rest.empty()) continue;
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
      const std::string segment = rest.substr(0, slash);
      if (!listing.by_name.contains(segment)) {
        listing.by_name.emplace(segment,
                                implied_folder(volume_id, folder, segment, row->modified_ms));
      }
      continue;
    }
    core::FileEntry entry;
    entry.name = rest;
    entry.uri = catalog_uri(volume_id, row->rel_path);
    entry.path = row->rel_path;
    entry.is_dir = row->is_dir;
    entry.size = row->size;
    entry.modified_ms = row->modified_ms;
    entry.extension = std::move(row->extension);
    entry.readonly = true;
    entry.blake3 = std::move(row->blake3);
    std::optional<CopyCount> count;
    if (entry.blake3) count = TRY(copies.lookup(*entry.blake3));
    entry.badges.copy_count = count ? count->count : (entry.is_dir ? 0 : 1);
    entry.badges.has_cloud = count && count->has_cloud;
    entry.badges.redundancy = redundancy_of(entry.is_dir, entry.badges.copy_count);
    entry.badges.has_ai_md = row->has_ai_md;
    entry.badges.has_par2 = row->has_par2;
    listing.by_name.insert_or_assign(rest, std::move(entry));
  }
  return listing;
}

}  // namespace

std::string catalog_uri(std::string_view volume_id, std::string_view rel_path) {
  std::string uri = "catalog://";
  uri.append(volume_id).append("/").append(rel_path);
  return uri;
}

base::Result<std::vector<CatalogSearchHit>> global_search(VaultManager& vault,
                                                          std::string_view query,
                                                          std::int64_t limit) {
  const std::string_view trimmed = base::trim_white_space(query);
  if (trimmed.empty()) return std::vector<CatalogSearchHit>{};

  std::vector<SearchRow> found;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    const ReadSnapshot snapshot(connection);
    // LIKE already folds ASCII letters (and only those), as lower() would; and an entry's name
    // is the last component of its relative path, so a pattern "%q%" that matches the name
    // matches the path too: one LIKE over the path is the whole test. The search index finds
    // the matching rows in their order (rows whose volume is gone are left out before the cut,
    // so that they never take the place of a real hit), and only those rows are read whole.
    const std::vector<std::int64_t> matches =
        TRY(matching_entry_rows(connection, base::ascii_lowercase(trimmed), limit));
    db::Statement read = TRY(connection.prepare(
        "SELECT e.volume_id, v.label AS volume_label, v.mount_path, e.name, e.rel_path, e.is_dir, "
        "e.size, e.modified_ms, e.extension, e.blake3 FROM entries e JOIN volumes v ON v.id = "
        "e.volume_id WHERE e.rowid = ?1"));
    const db::RowReader<CatalogSearchHit> hit_reader(read);
    const db::RowReader<HitMount> mount_reader(read);
    found.reserve(matches.size());
    for (std::int64_t row_id : matches) {
      TRY(read.reset());
      TRY(read.bind(1, row_id));
      if (!TRY(read.step())) continue;
      auto hit = hit_reader.read();
      auto mount = mount_reader.read();
      if (!hit || !mount) continue;  // a damaged row is no hit
      SearchRow row;
      row.local_path = (fs::path(mount->mount_path) / hit->rel_path).native();
      row.hit = std::move(*hit);
      found.push_back(std::move(row));
    }
    std::vector<CatalogSearchHit> hits_only;
    hits_only.reserve(found.size());
    for (const SearchRow& row : found) hits_only.push_back(row.hit);
    // Copies are counted for the contents of the hits alone, each through the hash index.
    const auto copies = TRY(copy_labels_for(connection, hits_only));
    for (SearchRow& row : found) {
      CatalogSearchHit& hit = row.hit;
      auto known = hit.blake3 ? copies.find(*hit.blake3) : copies.end();
      if (known != copies.end() && !known->second.labels.empty()) {
        hit.copy_volumes = known->second.labels;
        hit.has_cloud = known->second.has_cloud;
      } else {
        hit.copy_volumes = {hit.volume_label};
        hit.has_cloud = false;
      }
      hit.copy_count = static_cast<std::uint32_t>(hit.copy_volumes.size());
      hit.redundancy = redundancy_of(hit.is_dir, hit.copy_count);
    }
  }
  // The file system is asked after the lock is released.
  std::vector<CatalogSearchHit> hits;
  hits.reserve(found.size());
  for (SearchRow& row : found) {
    CatalogSearchHit& hit = row.hit;
    hit.catalog_uri = catalog_uri(hit.volume_id, hit.rel_path);
    hit.local_uri = core::VfsUri::local(fs::path(row.local_path)).canonical();
    hit.is_online = path_exists(row.local_path);
    hits.push_back(std::move(hit));
  }
  return hits;
}

base::Result<core::ListDirResponse> list_catalog_dir(VaultManager& vault,
                                                     std::string_view volume_id,
                                                     std::string_view path) {
  const std::string folder = normalise_catalog_path(path);
  VolumeRows listing = TRY(read_listing_rows(vault, volume_id, folder));
  const bool is_offline = !path_exists(listing.mount_path);

  core::ListDirResponse response;
  response.entries.reserve(listing.by_name.size());
  for (auto& [name, entry] : listing.by_name) {
    entry.badges.is_offline = is_offline;
    response.entries.push_back(std::move(entry));
  }
  std::stable_sort(response.entries.begin(), response.entries.end(),
                   [](const core::FileEntry& a, const core::FileEntry& b) {
                     if (a.is_dir != b.is_dir) return a.is_dir;
                     return base::ascii_lowercase(a.name) < base::ascii_lowercase(b.name);
                   });
  response.uri = catalog_uri(volume_id, folder);
  if (!folder.empty()) {
    const std::size_t slash = folder.rfind('/');
    response.parent_uri = catalog_uri(
        volume_id, slash != std::string::npos && slash != 0 ? folder.substr(0, slash) : "");
  }
  return response;
}

namespace {

// The badges decorate a listing the file system gave, so a catalog that does not read leaves the
// rest of the entries without them; the failure is logged rather than passed over unseen.
void warn_badges_unread(const base::Error& error) {
  base::log_warn("catalog badges of a folder listing not read", {{"error", error}});
}

}  // namespace

void enrich_local_entries(VaultManager& vault, std::string_view folder,
                          std::vector<core::FileEntry>& entries) {
  if (entries.empty()) return;
  std::error_code error;
  fs::path resolved = fs::canonical(fs::path(folder), error);
  if (error) resolved = fs::path(folder);
  const std::string folder_text = replace_backslashes(base::path_to_text(resolved));

  auto lock = vault.lock_database(DatabaseUser::storage_module);
  if (!lock) return;
  db::Connection& connection = lock->connection();

  std::string volume_id;
  std::string mount_path;
  bool chosen = false;
  {
    auto volumes = connection.prepare("SELECT id, mount_path FROM volumes");
    if (!volumes) return;
    const db::RowReader<VolumeMount> reader(*volumes);
    while (true) {
      auto stepped = volumes->step();
      if (!stepped) return warn_badges_unread(stepped.error());
      if (!*stepped) break;
      auto volume = reader.read();
      if (!volume) continue;
      const std::string candidate = replace_backslashes(std::move(volume->mount_path));
      const std::string stripped = strip_trailing_slashes(candidate);
      const bool qualifies = folder_text == candidate || folder_text.starts_with(stripped + "/");
      if (qualifies && (!chosen || candidate.size() > mount_path.size())) {
        volume_id = std::move(volume->id);
        mount_path = candidate;
        chosen = true;
      }
    }
  }
  if (!chosen) return;

  std::string folder_rel;
  if (folder_text != mount_path) {
    std::string_view rest =
        std::string_view(folder_text).substr(strip_trailing_slashes(mount_path).size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    folder_rel = std::string(rest);
  }

  auto copies = CopyCounter::prepare(connection);
  if (!copies) return warn_badges_unread(copies.error());
  auto lookup = connection.prepare(
      "SELECT blake3, has_ai_md, has_par2 FROM entries WHERE volume_id = ?1 AND rel_path = ?2");
  if (!lookup) return warn_badges_unread(lookup.error());
  const db::RowReader<LocalBadges> reader(*lookup);
  for (core::FileEntry& entry : entries) {
    if (entry.is_dir) continue;
    const std::string rel_path = folder_rel.empty() ? entry.name : folder_rel + "/" + entry.name;
    if (auto reset = lookup->reset(); !reset) return warn_badges_unread(reset.error());
    if (auto bound = lookup->bind_all(volume_id, rel_path); !bound) {
      return warn_badges_unread(bound.error());
    }
    auto stepped = lookup->step();
    if (!stepped) return warn_badges_unread(stepped.error());
    if (!*stepped) continue;
    auto badges = reader.read();
    if (!badges || !badges->blake3) continue;
    auto counted = copies->lookup(*badges->blake3);
    if (!counted) return warn_badges_unread(counted.error());
    const std::optional<CopyCount>& count = *counted;
    entry.blake3 = std::move(badges->blake3);
    entry.badges.copy_count = count ? count->count : 1;
    entry.badges.has_cloud = count && count->has_cloud;
    entry.badges.has_ai_md = badges->has_ai_md;
    entry.badges.has_par2 = badges->has_par2;
    entry.badges.is_offline = false;
    entry.badges.share_mode = std::nullopt;
    entry.badges.redundancy = core::redundancy_for_copy_count(entry.badges.copy_count);
  }
}

}  // namespace varmello::vault
