#include "daemon/core/health.h"

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/damaged_state_notices.h"
#include "transfer/journal_recovery.h"
#include "vault/catalog_recovery.h"
#include "vault/vault_meta.h"

namespace varmello::daemon {

namespace {

// What the page must tell the user about the start: a damaged or emptied catalog was set aside.
struct StartupNoticeDto {
  // "catalog_damaged", "catalog_emptied" (until dismissed), "catalog_missing" (until a new
  // catalog is made), "catalog_check_pending" (damage found while running, recovered at the next
  // start), "vault_key_file_missing" (sealed data beside no "vault-meta.json"),
  // "transfers_damaged" or "transfers_unavailable"
  std::string kind;
  std::string file;
  std::string set_aside;
  std::string reason;
  bool header_mended = false;
  std::uint64_t tables_recovered = 0;
  std::uint64_t rows_recovered = 0;
  std::uint64_t tables_unreadable = 0;
  // The catalog's notices: the rows its tables held on the pages that read, and the pages taken
  // from the set-aside write-ahead log.
  std::uint64_t rows_found = 0;
  std::uint64_t log_pages = 0;
  std::string message;
  // The transfer journal's notices only.
  std::optional<std::uint64_t> jobs_recovered;
  std::optional<std::uint64_t> audit_rows_recovered;
};
VARMELLO_RECORD(StartupNoticeDto, JREQ(kind), JREQ(file), JREQ(set_aside), JREQ(reason),
                JREQ(header_mended), JREQ(tables_recovered), JREQ(rows_recovered),
                JREQ(tables_unreadable), JREQ(rows_found), JREQ(log_pages), JREQ(message),
                JOMIT(jobs_recovered), JOMIT(audit_rows_recovered));

struct HealthAnswer {
  std::string engine = "quendrial-daemon";
  bool ok = true;
  std::string version{kProgramVersion};
  // Only when there is something to say: the answer of a plain start stays as it always was.
  std::optional<std::vector<StartupNoticeDto>> notices;
};
VARMELLO_RECORD(HealthAnswer, JREQ(engine), JREQ(ok), JREQ(version), JOMIT(notices));

std::string_view catalog_notice_kind(vault::CatalogDamage damage) {
  switch (damage) {
    case vault::CatalogDamage::emptied:
      return "catalog_emptied";
    case vault::CatalogDamage::damaged:
      return "catalog_damaged";
    case vault::CatalogDamage::missing:
      return "catalog_missing";
    case vault::CatalogDamage::check_pending:
      return "catalog_check_pending";
  }
  return "catalog_damaged";
}

std::optional<std::vector<StartupNoticeDto>> startup_notices(const AppState& state) {
  std::vector<StartupNoticeDto> notices;
  for (const vault::CatalogRecovery& recovery : vault::catalog_notices(state.vault)) {
    notices.push_back({
        .kind = std::string(catalog_notice_kind(recovery.damage)),
        .file = base::path_to_text(recovery.file),
        .set_aside =
            recovery.set_aside.empty() ? std::string() : base::path_to_text(recovery.set_aside),
        .reason = recovery.reason,
        .header_mended = recovery.header_mended,
        .tables_recovered = recovery.tables_recovered,
        .rows_recovered = recovery.rows_recovered,
        .tables_unreadable = recovery.tables_unreadable,
        .rows_found = recovery.rows_found,
        .log_pages = recovery.log_pages,
        .message = vault::catalog_recovery_message(recovery),
    });
  }
  if (std::optional<std::string> missing = state.vault.missing_key_file_notice()) {
    notices.push_back({
        .kind = "vault_key_file_missing",
        .file =
            base::path_to_text(state.vault.vault_dir() / std::string(vault::kVaultMetaFileName)),
        .message = std::move(*missing),
    });
  }
  if (const transfer::JournalRecovery* recovery = state.transfers.journal_recovery()) {
    notices.push_back({
        .kind = "transfers_damaged",
        .file = base::path_to_text(recovery->file),
        .set_aside = base::path_to_text(recovery->set_aside),
        .reason = recovery->reason,
        .rows_recovered = recovery->jobs_recovered + recovery->audit_rows_recovered,
        .message = transfer::journal_recovery_message(*recovery),
        .jobs_recovered = recovery->jobs_recovered,
        .audit_rows_recovered = recovery->audit_rows_recovered,
    });
  }
  if (const std::string& reason = state.transfers.journal_unavailable(); !reason.empty()) {
    const std::string file =
        base::path_to_text(state.vault_dir / "transfers" / std::string(transfer::kJournalFileName));
    notices.push_back({
        .kind = "transfers_unavailable",
        .file = file,
        .reason = reason,
        .message = "A m\u00e1sol\u00e1si napl\u00f3 (" + file + ") nem nyithat\u00f3 meg (" +
                   reason +
                   "): a m\u00e1sol\u00e1si feladatok csak a mem\u00f3ri\u00e1ban \u00e9lnek, "
                   "\u00fajraind\u00edt\u00e1s ut\u00e1n nem folytat\u00f3dnak. A f\u00e1jl "
                   "\u00e9rintetlen marad. (The transfer journal " +
                   file + " could not be opened (" + reason +
                   "): copy jobs live in memory only and do not survive a restart. The file is "
                   "left as it is.)",
    });
  }
  if (notices.empty()) return std::nullopt;
  return notices;
}

}  // namespace

namespace {

// The damaged settings and key files, told at every health answer while they last.
void add_damaged_state_files(std::optional<std::vector<StartupNoticeDto>>& notices,
                             const std::vector<DamagedStateFileNotice>& files) {
  for (const DamagedStateFileNotice& file : files) {
    if (!notices) notices.emplace();
    notices->push_back(
        {.kind = file.kind,
         .file = base::path_to_text(file.file),
         .set_aside = file.set_aside.empty() ? std::string() : base::path_to_text(file.set_aside),
         .reason = file.reason,
         .message = file.message});
  }
}

}  // namespace

http::HandlerResult health_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone(),
               folders = StateFileFolders{
                   .vault_dir = state.vault_dir,
                   .config_dir = updater_base_dir(state.workspaces_dir),
                   .record_folders = {state.workspaces_dir, state.locales_dir}}]() mutable {
    return damaged_state_file_notices(vault, folders);
  };
  auto files = co_await blocking_task(std::move(work));
  HealthAnswer answer{.notices = startup_notices(state)};
  // A failed look at the files leaves the answer as it is: health never fails on them.
  if (files) add_damaged_state_files(answer.notices, *files);
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
