/*
 * Reads, saves and deletes rows of the companies table. A save checks the name, normalises the
 * request into a full row, compares the stored update time with the one the caller expects,
 * replaces the row and reads it back. The list, the read-back and the insert draw on one column
 * list, so they stay in step. The functions ending in _conn work on a connection whose lock the
 * caller already holds; the others take the lock themselves and must not be called while it is
 * held.
 */
#include "vault/contacts/companies.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ids.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/merged_children.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// A new column has to be named here to be read or written at all. The insert takes its parameter
// names from this text too, so an entry must stay a bare column name.
constexpr std::string_view kColumns =
    "id, name, company_type, parent_company_id, tax_number, registration_number, industry, "
    "website, email, phone, address, billing_address, bank_iban, quendrial_org_id, "
    "quendrial_org_name, tags_json, groups_json, notes, created_at_ms, updated_at_ms, "
    "org_department, short_name, legal_form, company_status, eu_vat_number, ksh_stat_code, "
    "founding_date, teaor_primary, teaor_secondary_json, registered_capital, currency, "
    "authorized_signatories_json, owners_ubo_json, headcount_tier, annual_revenue_tier, "
    "sites_branches_json, bank_accounts_json, payment_terms_days, billing_email, sla_level, "
    "linkedin_url, crm_stage, deal_value, deal_currency, owner_contact_id, next_followup_ms, "
    "custom_fields_json, merged_into_id";

// The select list: a stored follow-up time of 0 or less reads as 0.
std::string select_list() {
  std::string columns(kColumns);
  const std::string_view plain = "owner_contact_id, next_followup_ms,";
  // The replacement needs the exact text "owner_contact_id, next_followup_ms," in kColumns. If
  // those two columns were parted, find would give npos and replace would throw std::out_of_range.
  // The alias keeps the column's name for the row reader. A stored NULL stays NULL, since SQLite's
  // MAX with several arguments gives NULL when one of them is NULL.
  columns.replace(columns.find(plain), plain.size(),
                  "owner_contact_id, MAX(next_followup_ms, 0) AS next_followup_ms,");
  return "SELECT " + columns + " FROM companies ";
}

// The columns added to older tables, and the JSON lists that read as empty when unreadable.
constexpr std::array<std::string_view, 30> kLenient = {"tags",
                                                       "groups",
                                                       "org_department",
                                                       "short_name",
                                                       "legal_form",
                                                       "company_status",
                                                       "eu_vat_number",
                                                       "ksh_stat_code",
                                                       "founding_date",
                                                       "teaor_primary",
                                                       "teaor_secondary",
                                                       "registered_capital",
                                                       "currency",
                                                       "authorized_signatories",
                                                       "owners_ubo",
                                                       "headcount_tier",
                                                       "annual_revenue_tier",
                                                       "sites_branches",
                                                       "bank_accounts",
                                                       "payment_terms_days",
                                                       "billing_email",
                                                       "sla_level",
                                                       "linkedin_url",
                                                       "crm_stage",
                                                       "deal_value",
                                                       "deal_currency",
                                                       "owner_contact_id",
                                                       "next_followup_ms",
                                                       "custom_fields",
                                                       "merged_into_id"};

base::Result<CompanyDto> map_company(const db::RowReader<CompanyDto>& reader) {
  CompanyDto company = TRY(reader.read());
  // Valid JSON of another kind, such as "[1]" or "5", also reads as an empty object, so callers
  // can count on an object here.
  if (!company.custom_fields.is_object()) company.custom_fields = empty_json_object();
  return company;
}

// Builds the row as it will be stored, apart from the two times: they stay 0 until
// upsert_company_conn has looked at the old row.
CompanyDto stored_form(const UpsertCompanyReq& request, std::string id) {
  CompanyDto row;
  row.id = std::move(id);
  row.name = trimmed_text(request.name);
  row.company_type = request.company_type;
  // The first element names std::pair, and the bare braces after it take that type. A plain text
  // field that should be trimmed on saving belongs in this list; a field named neither here nor
  // below would be stored with its default.
  for (auto [out, in] : {std::pair{&row.parent_company_id, &request.parent_company_id},
                         {&row.tax_number, &request.tax_number},
                         {&row.registration_number, &request.registration_number},
                         {&row.industry, &request.industry},
                         {&row.website, &request.website},
                         {&row.email, &request.email},
                         {&row.phone, &request.phone},
                         {&row.address, &request.address},
                         {&row.billing_address, &request.billing_address},
                         {&row.bank_iban, &request.bank_iban},
                         {&row.quendrial_org_id, &request.quendrial_org_id},
                         {&row.quendrial_org_name, &request.quendrial_org_name},
                         {&row.org_department, &request.org_department},
                         {&row.short_name, &request.short_name},
                         {&row.legal_form, &request.legal_form},
                         {&row.eu_vat_number, &request.eu_vat_number},
                         {&row.ksh_stat_code, &request.ksh_stat_code},
                         {&row.founding_date, &request.founding_date},
                         {&row.teaor_primary, &request.teaor_primary},
                         {&row.registered_capital, &request.registered_capital},
                         {&row.headcount_tier, &request.headcount_tier},
                         {&row.annual_revenue_tier, &request.annual_revenue_tier},
                         {&row.billing_email, &request.billing_email},
                         {&row.sla_level, &request.sla_level},
                         {&row.linkedin_url, &request.linkedin_url},
                         {&row.owner_contact_id, &request.owner_contact_id},
                         {&row.merged_into_id, &request.merged_into_id}}) {
    *out = trimmed_text(*in);
  }
  row.tags = request.tags;
  row.groups = request.groups;
  row.notes = request.notes;
  // The request's own default for these four is empty, so a key left out and a blank value end
  // alike: "  " gives "active" as the status and "HUF" as the currency.
  row.company_status = trimmed_or(request.company_status, "active");
  row.currency = trimmed_or(request.currency, "HUF");
  row.crm_stage = trimmed_or(request.crm_stage, "active");
  row.deal_currency = trimmed_or(request.deal_currency, "HUF");
  row.teaor_secondary = request.teaor_secondary;
  row.authorized_signatories = request.authorized_signatories;
  row.owners_ubo = request.owners_ubo;
  row.sites_branches = request.sites_branches;
  row.bank_accounts = request.bank_accounts;
  // 0 is the request's way of saying "not given", so it is stored as 30. Other values pass
  // unchanged: 8 stays 8.
  row.payment_terms_days = request.payment_terms_days == 0 ? 30 : request.payment_terms_days;
  row.deal_value = request.deal_value;
  row.next_followup_ms = request.next_followup_ms;
  row.custom_fields =
      request.custom_fields.is_object() ? request.custom_fields : empty_json_object();
  return row;
}

// Turns kColumns into named parameters: "id, name" becomes ":id, :name". REPLACE drops the old row
// and inserts a new one, so a column missing from kColumns would fall back to its table default on
// each save.
std::string insert_statement() {
  std::string values;
  for (std::string_view column : base::split(kColumns, ',')) {
    // Splitting at the commas leaves a space before each name but the first; it must go before the
    // colon is put in front.
    column = base::trim_white_space(column);
    if (!values.empty()) values += ", ";
    values += ":";
    values += column;
  }
  return "INSERT OR REPLACE INTO companies (" + std::string(kColumns) + ") VALUES (" + values + ")";
}

}  // namespace

base::Result<std::vector<CompanyDto>> list_companies_conn(db::Connection& connection) {
  // The rowid settles the order of companies with equal names, so the list does not shuffle
  // between reads.
  db::Statement statement = TRY(connection.prepare(select_list() + "ORDER BY name ASC, rowid ASC"));
  std::vector<CompanyDto> companies;
  {
    const db::RowReader<CompanyDto> reader(statement, kLenient);
    while (TRY(statement.step())) {
      // A row that cannot be mapped is skipped, while a failing step ends the whole call with its
      // error.
      if (auto company = map_company(reader)) companies.push_back(std::move(*company));
    }
  }
  // Runs once the list is complete, because a merged company may sort before or after its primary.
  attach_merged_children(companies, company_summary);
  return companies;
}

base::Result<std::vector<CompanyDto>> list_companies(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return list_companies_conn(lock.connection());
}

base::Result<CompanyDto> upsert_company_conn(db::Connection& connection,
                                             const UpsertCompanyReq& request,
                                             std::uint64_t now_ms) {
  if (blank_text(request.name)) return base::Error::invalid(std::string(kCompanyNameRequired));
  // A blank id counts as none and gets a new one, so such a save adds a company.
  const std::string id =
      request.id && !blank_text(*request.id) ? *request.id : base::new_prefixed_id("cmp_");
  CompanyDto row = stored_form(request, id);
  // The old times must be read before the write, as REPLACE removes the row that holds them.
  db::Statement stored = TRY(connection.prepare(
      "SELECT created_at_ms, COALESCE(updated_at_ms, 0) FROM companies WHERE id=?1"));
  TRY(stored.bind_all(id));
  const bool known = TRY(stored.step());
  row.created_at_ms = known ? static_cast<std::uint64_t>(TRY(stored.column_int64(0))) : now_ms;
  // A negative stored time is raised to 0 before the cast; -1 would otherwise turn into the
  // largest 64-bit number.
  const std::uint64_t revision = known ? static_cast<std::uint64_t>(std::max<std::int64_t>(
                                             stored.column_int64(1).value_or(0), 0))
                                       : 0;
  // A save without a revision (imports, merges, bulk edits, older pages and peers) replaces the
  // record as it always did; a window's save made from a copy changed since is refused.
  TRY(base::check_record_revision(request.expected_updated_at_ms, revision));
  // Worked out from the old revision and not from the clock alone, so the time still moves on when
  // two saves fall in the same millisecond.
  row.updated_at_ms = base::next_record_revision(now_ms, revision);
  db::Statement write = TRY(connection.prepare(insert_statement()));
  TRY(db::bind_record(write, row));
  TRY(write.run());
  // The answer comes from the table, so the caller sees the row as later reads will, with the same
  // clamping and fallbacks.
  db::Statement read = TRY(connection.prepare(select_list() + "WHERE id=?1"));
  TRY(read.bind_all(id));
  if (!TRY(read.step())) return base::Error::internal("Company vanished after saving: " + id);
  return map_company(db::RowReader<CompanyDto>(read, kLenient));
}

base::Result<CompanyDto> upsert_company(VaultManager& vault, const UpsertCompanyReq& request) {
  // The same check as in upsert_company_conn, made early so that a blank name is refused without
  // waiting for the lock.
  if (blank_text(request.name)) return base::Error::invalid(std::string(kCompanyNameRequired));
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return upsert_company_conn(lock.connection(), request, now);
}

base::Result<bool> delete_company(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // One transaction covers both statements, so no company is left pointing at a primary that is
  // gone.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  db::Statement statement = TRY(connection.prepare("DELETE FROM companies WHERE id=?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // Must be read before the UPDATE below, which would overwrite the connection's change count.
  const bool deleted = connection.changes() > 0;
  // As for people: the companies merged into it stand on their own again.
  if (deleted) {
    TRY(connection.execute("UPDATE companies SET merged_into_id='' WHERE merged_into_id=?1", id));
  }
  TRY(transaction.commit());
  return deleted;
}

}  // namespace varmello::vault
