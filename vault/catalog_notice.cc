/*
 * Keeps word of a damaged catalog in two small JSON files beside it, and in the notices that
 * VaultShared holds in memory. A recovery is turned into the flat CatalogNoticeFile to be stored
 * and back into a CatalogRecovery when read; the check mark carries just a reason. The two treat
 * an unreadable file in opposite ways: a notice then counts as none, a mark still counts as set.
 * The last two functions work on the in-memory notices and take notices_mutex, and dismissing
 * changes the file and the memory under that one lock.
 */
#include "vault/catalog_notice_internal.h"

#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// Passed to the reads of both files, the notice and the mark: 64 << 10 is 65536 bytes.
constexpr std::size_t kCatalogNoticeFileLimit = 64 << 10;

// The stored form of a CatalogRecovery. It leaves out the catalog's own path, which the reader
// fills in from its argument, so the notice stays right when the whole directory is moved.
struct CatalogNoticeFile {
  std::string kind;       // "damaged" or "emptied"
  std::string set_aside;  // the copy's file name, beside the catalog
  std::string reason;
  bool header_mended = false;
  std::uint64_t tables_recovered = 0;
  std::uint64_t rows_recovered = 0;
  std::uint64_t tables_unreadable = 0;
  std::uint64_t rows_found = 0;
  std::uint64_t log_pages = 0;
  bool schema_rebuilt = false;
  bool finished = false;
};
VARMELLO_RECORD(CatalogNoticeFile, JREQ(kind), JREQ(set_aside), JREQ(reason), JDEF(header_mended),
                JDEF(tables_recovered), JDEF(rows_recovered), JDEF(tables_unreadable),
                JDEF(rows_found), JDEF(log_pages), JDEF(schema_rebuilt), JDEF(finished));

struct CatalogCheckMark {
  std::string reason;
};
VARMELLO_RECORD(CatalogCheckMark, JREQ(reason));

// Uses += because it appends to the file name itself: "catalog.db" becomes "catalog.db.notice".
// With / the suffix would become an entry below the database path.
fs::path sibling(const fs::path& database_path, std::string_view suffix) {
  fs::path out = database_path;
  out += suffix;
  return out;
}

fs::path notice_path(const fs::path& database_path) { return sibling(database_path, ".notice"); }
fs::path check_path(const fs::path& database_path) { return sibling(database_path, ".check"); }

// fs::remove answers false without an error when nothing is there, so a missing file is a success
// with the value false, and an error means the removal itself failed.
base::Result<bool> remove_if_there(const fs::path& path) {
  std::error_code error;
  const bool removed = fs::remove(path, error);
  if (error) {
    return base::Error::io("Cannot remove " + base::path_to_text(path))
        .with_cause(base::Error::io(error.message()));
  }
  return removed;
}

}  // namespace

base::Result<void> write_catalog_notice(const CatalogRecovery& recovery) {
  const CatalogNoticeFile notice{
      .kind = recovery.damage == CatalogDamage::emptied ? "emptied" : "damaged",
      .set_aside = recovery.set_aside.filename().string(),
      .reason = recovery.reason,
      .header_mended = recovery.header_mended,
      .tables_recovered = recovery.tables_recovered,
      .rows_recovered = recovery.rows_recovered,
      .tables_unreadable = recovery.tables_unreadable,
      .rows_found = recovery.rows_found,
      .log_pages = recovery.log_pages,
      .schema_rebuilt = recovery.schema_rebuilt,
      .finished = recovery.finished,
  };
  return base::write_file_atomic(notice_path(recovery.file), base::json::to_json_pretty(notice),
                                 base::FileMode::private_0600);
}

std::optional<CatalogRecovery> read_catalog_notice(const fs::path& database_path) {
  const fs::path path = notice_path(database_path);
  std::error_code error;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // present and goes on to the read. A status that cannot be had counts as absent.
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  auto text = base::read_file_limited(path, kCatalogNoticeFileLimit);
  auto notice = text ? base::json::from_json<CatalogNoticeFile>(*text)
                     : base::Result<CatalogNoticeFile>(text.error());
  // Only a name beside the catalog is shown as the copy's place.
  const fs::path name(notice ? notice->set_aside : std::string());
  // A stored "old/copy.db" has the file name "copy.db", which differs, so that notice is refused.
  // When parsing failed, name is empty and the first test decides.
  if (!notice || name != name.filename()) {
    const base::Error error =
        notice ? base::Error::invalid("the copy's name is not a file name") : notice.error();
    base::log_warn("catalog notice does not read", {{"file", path}, {"error", error}});
    return std::nullopt;
  }
  // A kind other than "emptied" is taken as damaged, mirroring the choice made on writing.
  return CatalogRecovery{
      .damage = notice->kind == "emptied" ? CatalogDamage::emptied : CatalogDamage::damaged,
      .file = database_path,
      .set_aside = database_path.parent_path() / name,
      .reason = std::move(notice->reason),
      .header_mended = notice->header_mended,
      .tables_recovered = notice->tables_recovered,
      .rows_recovered = notice->rows_recovered,
      .tables_unreadable = notice->tables_unreadable,
      .rows_found = notice->rows_found,
      .log_pages = notice->log_pages,
      .schema_rebuilt = notice->schema_rebuilt,
      .finished = notice->finished,
  };
}

base::Result<bool> remove_catalog_notice(const fs::path& database_path) {
  return remove_if_there(notice_path(database_path));
}

base::Result<void> mark_catalog_for_check(const fs::path& database_path, std::string_view reason) {
  return base::write_file_atomic(check_path(database_path),
                                 base::json::to_json_pretty(CatalogCheckMark{std::string(reason)}),
                                 base::FileMode::private_0600);
}

std::optional<std::string> catalog_check_mark(const fs::path& database_path) {
  const fs::path path = check_path(database_path);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  auto text = base::read_file_limited(path, kCatalogNoticeFileLimit);
  auto mark = text ? base::json::from_json<CatalogCheckMark>(*text)
                   : base::Result<CatalogCheckMark>(text.error());
  // An empty optional would mean that the catalog is not marked, so a mark without a usable reason
  // is answered with a stock message.
  if (!mark || mark->reason.empty()) return std::string("SQLite reported the database damaged");
  return std::move(mark->reason);
}

// Drops the answer of whether a mark was there: clearing an unmarked catalog succeeds too.
base::Result<void> clear_catalog_check_mark(const fs::path& database_path) {
  TRY(remove_if_there(check_path(database_path)));
  return base::ok();
}

std::vector<CatalogRecovery> catalog_notices(const VaultManager& vault) {
  VaultShared& shared = vault.shared_state();
  std::lock_guard lock(shared.notices_mutex);
  std::vector<CatalogRecovery> notices;
  // Goes over pointers so that only the notices that are set get copied; the result keeps this
  // order: missing, recovery, check.
  for (const std::optional<CatalogRecovery>* notice :
       {&shared.missing_notice, &shared.recovery_notice, &shared.check_notice}) {
    if (*notice) notices.push_back(**notice);
  }
  return notices;
}

base::Result<bool> dismiss_catalog_notice(VaultManager& vault) {
  VaultShared& shared = vault.shared_state();
  std::lock_guard lock(shared.notices_mutex);
  // The file goes first: if its removal fails, TRY returns here and the notice in memory stays, so
  // it is still shown.
  const bool removed = TRY(remove_catalog_notice(vault.vault_dir() / kCatalogDbFileName));
  // Taken before the reset, which would make it false. The missing and check notices are not
  // touched.
  const bool shown = shared.recovery_notice.has_value();
  shared.recovery_notice.reset();
  return removed || shown;
}

}  // namespace varmello::vault
