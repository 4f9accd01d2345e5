/*
 * Adds rows to the credit ledger and sums them up by direction. No balance is stored here: each
 * summary adds up the table anew, with the entries and totals read under one database lock.
 * insert_ledger_row works on the caller's connection, so it takes no lock itself and its row
 * belongs to a transaction open there.
 */
#include "vault/queue/credits.h"

#include <utility>

#include "base/ids.h"
#include "vault/db/record_rows.h"
#include "vault/queue/ledger_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

base::Result<double> sum_of(db::Connection& connection, std::string_view direction) {
  // SUM over no rows is NULL; COALESCE turns that into 0.0.
  db::Statement statement = TRY(connection.prepare(
      "SELECT COALESCE(SUM(amount), 0.0) FROM vurad_credit_ledger WHERE direction=?1"));
  TRY(statement.bind_all(direction));
  if (!TRY(statement.step())) return 0.0;
  return statement.column_double(0);
}

}  // namespace

base::Result<void> insert_ledger_row(db::Connection& connection, VuradCreditEntryDto row) {
  // An id set by the caller is replaced.
  row.id = base::new_prefixed_id("crd_");
  return db::execute_record(
      connection,
      "INSERT INTO vurad_credit_ledger (id, direction, amount, job_id, shard_id, node_name, note, "
      "created_at_ms) VALUES (:id, :direction, :amount, :job_id, :shard_id, :node_name, :note, "
      ":created_at_ms)",
      row);
}

base::Result<VuradCreditSummaryDto> get_vurad_credit_summary(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  VuradCreditSummaryDto summary;
  summary.entries = TRY(db::query_records<VuradCreditEntryDto>(
      connection,
      "SELECT id, direction, amount, job_id, shard_id, node_name, note, created_at_ms FROM "
      "vurad_credit_ledger ORDER BY created_at_ms DESC, rowid DESC LIMIT 80"));
  const double earned = TRY(sum_of(connection, "earn"));
  const double spent = TRY(sum_of(connection, "spend"));
  const double held = TRY(sum_of(connection, "escrow_hold"));
  const double released = TRY(sum_of(connection, "escrow_release"));
  // A hold leaves the balance at once, and a release turns it into spending without touching the
  // balance again. With 100 earned, 20 spent, 30 held and 10 released, the balance is 50, the
  // spent total 30 and the escrow 20, together the 100 earned.
  summary.balance = earned - spent - held;
  summary.earned_total = earned;
  summary.spent_total = spent + released;
  summary.escrow_held = held - released > 0 ? held - released : 0.0;
  return summary;
}

}  // namespace varmello::vault
