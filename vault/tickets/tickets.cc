/*
 * Keeps a vault's tickets as rows of one table. Each function holds the vault's database lock
 * while it uses the connection and releases it on return. Creating fills in the id, status, author
 * and times; updating reads the whole row, lays the given fields over it and writes it back.
 */
#include "vault/tickets/tickets.h"

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/deployment.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Ends in a space so that callers can append their ORDER BY or WHERE clause directly.
constexpr std::string_view kSelect =
    "SELECT id, title, category, priority, status, body, external_url, created_by, "
    "created_at_ms, updated_at_ms FROM tickets ";

// An empty string still counts as given: a body of "" clears the stored one, while nullopt leaves
// it.
template <class T>
void apply(const std::optional<T>& value, T& stored) {
  if (value) stored = *value;
}

}  // namespace

base::Result<std::vector<TicketDto>> list_tickets(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return db::query_records<TicketDto>(
      lock.connection(), std::string(kSelect) + "ORDER BY updated_at_ms DESC, rowid DESC");
}

base::Result<TicketDto> create_ticket(VaultManager& vault, CreateTicketReq request) {
  std::string title(base::trim_white_space(request.title));
  if (title.empty()) return base::Error::invalid("Ticket title cannot be empty");
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  const QuendrialAuthConfig auth = get_quendrial_auth(vault);
  std::string link = std::move(request.external_url);
  // A link of white space alone counts as none given; any other is stored as sent, outer spaces
  // included.
  if (base::trim_white_space(link).empty()) {
    link = std::string(auth.connected ? kIdentityTicketPageUrl : kIssueTrackerUrl);
  }
  TicketDto ticket{
      .id = base::new_prefixed_id("tkt_"),
      .title = std::move(title),
      .category = std::move(request.category),
      .priority = std::move(request.priority),
      .status = "open",
      .body = std::move(request.body),
      .external_url = std::move(link),
      .created_by = auth.account_email,
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  // Taken once the record is complete, so the lock covers just the insert.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(db::execute_record(lock.connection(),
                         "INSERT INTO tickets (id, title, category, priority, status, body, "
                         "external_url, created_by, created_at_ms, updated_at_ms) VALUES (:id, "
                         ":title, :category, :priority, :status, :body, :external_url, "
                         ":created_by, :created_at_ms, :updated_at_ms)",
                         ticket));
  return ticket;
}

base::Result<TicketDto> update_ticket(VaultManager& vault, std::string_view id,
                                      const UpdateTicketReq& request) {
  // Held from the read to the write, so no other thread using this vault's connection changes the
  // row in between.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto stored =
      TRY(db::query_record<TicketDto>(connection, std::string(kSelect) + "WHERE id=?1", id));
  if (!stored) return base::Error::not_found("Ticket " + std::string(id) + " not found");
  TicketDto ticket = std::move(*stored);
  if (request.title) {
    std::string title(base::trim_white_space(*request.title));
    if (!title.empty()) ticket.title = std::move(title);
  }
  apply(request.category, ticket.category);
  apply(request.priority, ticket.priority);
  apply(request.status, ticket.status);
  apply(request.body, ticket.body);
  apply(request.external_url, ticket.external_url);
  // Stamped even when the request changes nothing, which still moves the ticket up the list.
  ticket.updated_at_ms = static_cast<std::int64_t>(vault.now_ms());
  TRY(db::execute_record(connection,
                         "UPDATE tickets SET title=:title, category=:category, "
                         "priority=:priority, status=:status, body=:body, "
                         "external_url=:external_url, updated_at_ms=:updated_at_ms WHERE id=:id",
                         ticket));
  return ticket;
}

base::Result<bool> delete_ticket(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM tickets WHERE id=?1", id));
  // Read under the same lock, so the count belongs to this DELETE; an unknown id gives 0 and thus
  // false, not an error.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
