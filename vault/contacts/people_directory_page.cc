/*
 * Reads one page of the people directory, doing the filtering, sorting and counting in SQL.
 * `read_people_page` takes the lock, registers the directory order and fetches the entries that
 * have no row. `people_source` joins those and `contacts` into one `people` table, which opens the
 * page statement and several of the counting ones; `page_conditions` and `page_order` add filters
 * and order. Values travel through `PageSql`, which numbers them as they are added. Children and
 * managers are then looked up by the ids of the people just read.
 */
#include "vault/contacts/people_directory_page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/text.h"
#include "vault/contacts/contact_store.h"
#include "vault/contacts/directory_order.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/person_directory_rows.h"
#include "vault/db/like_pattern.h"
#include "vault/db/record_rows.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// A statement's text with its parameters, numbered in the order they are added.
struct PageSql {
  // Carries the marks `param` returned, in any order and as often as needed.
  std::string text;
  // The value of `?N` stands at index N-1, so values may be appended but not removed or reordered.
  std::vector<std::variant<std::string, std::int64_t>> values;

  // Adds a value and returns its mark: `?1` for the first call, `?2` for the second. Since the
  // number is fixed here, it does not matter in which order C++ evaluates the parts of a
  // concatenation that calls this several times.
  std::string param(std::variant<std::string, std::int64_t> value) {
    values.push_back(std::move(value));
    return "?" + std::to_string(values.size());
  }

  base::Result<db::Statement> prepare(db::Connection& connection) const {
    db::Statement statement = TRY(connection.prepare(text));
    for (std::size_t at = 0; at < values.size(); ++at) {
      // SQLite counts parameters from 1, the vector from 0.
      const int index = static_cast<int>(at + 1);
      TRY(std::visit([&](const auto& value) { return statement.bind(index, value); }, values[at]));
    }
    return statement;
  }
};

// Packs a list into one parameter for `json_each`, so the statement's text does not grow with the
// list. Bytes that are not valid UTF-8 are replaced, where the JSON library's default would throw.
std::string json_list(const std::vector<std::string>& values) {
  return nlohmann::json(values).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What an entry the list adds (the account, a drive user) has in the stored person columns.
std::string unstored_column_value(std::string_view column) {
  // Has to come before the `_json` test, which matches this name too and would give a list where
  // an object belongs.
  if (column == "custom_fields_json") return "'{}'";
  if (column.ends_with("_json")) return "'[]'";
  if (column == "gdpr_consent_status") return "'unknown'";
  if (column == "crm_stage") return "'active'";
  if (column == "deal_currency") return "'HUF'";
  if (column == "deal_value" || column == "next_followup_ms") return "0";
  // The remaining columns are texts. All results are SQL literals, quotes included, because the
  // caller writes them straight into the statement.
  return "''";
}

// The order matters: `people_source` adds its ten parameters for each entry in this order, and the
// halves of its UNION are matched by position.
constexpr std::string_view kOwnColumns =
    "id, name, email, phone, company, role_tag, quendrial_id, source, notes, created_at_ms";

// "WITH ... people AS (...)": the stored contacts and the entries the list adds, as one table.
std::string people_source(PageSql& sql, const std::vector<ContactDto>& unstored) {
  // Without unstored entries both the `unstored` table and the second half of the UNION are left
  // out, as SQL has no empty VALUES list.
  std::string out = "WITH ";
  if (!unstored.empty()) {
    out += "unstored(" + std::string(kOwnColumns) + ") AS (VALUES ";
    for (std::size_t at = 0; at < unstored.size(); ++at) {
      const ContactDto& entry = unstored[at];
      if (at > 0) out += ", ";
      out += "(" + sql.param(entry.id) + ", " + sql.param(entry.name) + ", " +
             sql.param(entry.email) + ", " + sql.param(entry.phone) + ", " +
             sql.param(entry.company) + ", " + sql.param(entry.role_tag) + ", " +
             sql.param(entry.quendrial_id) + ", " + sql.param(entry.source) + ", " +
             sql.param(entry.notes) + ", " +
             sql.param(static_cast<std::int64_t>(entry.created_at_ms)) + ")";
    }
    out += "), ";
  }
  out += "people AS (SELECT " + std::string(kOwnColumns) + ", updated_at_ms, " +
         std::string(kPersonColumns) + " FROM contacts";
  if (!unstored.empty()) {
    // The 0 fills the place of `updated_at_ms`, and the loop adds one literal for each name in
    // `kPersonColumns`, so both halves have the same number of columns.
    out += " UNION ALL SELECT " + std::string(kOwnColumns) + ", 0";
    for (std::string_view column : base::split(kPersonColumns, ',')) {
      column = base::trim_white_space(column);
      out += ", " + unstored_column_value(column);
    }
    out += " FROM unstored";
  }
  out += ") ";
  return out;
}

// A JSON list column read as a list, whatever a damaged row holds.
std::string list_of(std::string_view column) {
  // NULL, broken JSON and a JSON object all end in the ELSE branch and read as an empty list.
  // Given broken JSON directly, `json_each` would fail the whole statement.
  const std::string name(column);
  return "json_each(CASE WHEN json_valid(" + name + ") AND json_type(" + name + ")='array' THEN " +
         name + " ELSE '[]' END)";
}

// A stored role code with its names in two languages. The names must be in lower case, because the
// search compares them with a lower-cased text.
struct RoleNames {
  std::string_view code;
  std::string_view hungarian;
  std::string_view english;
};
constexpr std::array<RoleNames, 5> kRoleNames = {{{"owner", "tulajdonos", "owner"},
                                                  {"colleague", "munkatárs", "colleague"},
                                                  {"supplier", "beszállító", "supplier"},
                                                  {"client", "ügyfél", "client"},
                                                  {"partner", "partner", "partner"}}};

// Expects a needle already trimmed and lower-cased. The condition names `people.company_id`, so it
// fits only a statement that selects from `people`. The pattern is a single parameter used for all
// the comparisons.
std::string search_condition(PageSql& sql, std::string_view needle) {
  const std::string pattern = sql.param(db::like_contains(needle));
  std::string out = "(";
  bool first = true;
  for (std::string_view column :
       {"name", "email", "phone", "company", "department", "org_position", "title", "quendrial_id",
        "whatsapp", "telegram", "notes", "tags_json", "groups_json", "organization_ids_json",
        "extra_emails_json", "extra_phones_json"}) {
    if (!first) out += " OR ";
    first = false;
    // SQL sees one backslash as the escape character. The JSON columns are searched as raw text,
    // not entry by entry.
    out += "unicode_lower(" + std::string(column) + ") LIKE " + pattern + " ESCAPE '\\'";
  }
  out +=
      " OR unicode_lower(COALESCE((SELECT companies.name FROM companies WHERE companies.id = "
      "people.company_id), '')) LIKE " +
      pattern + " ESCAPE '\\'";
  // Without a position the list names the person's role, which is found too.
  std::vector<std::string> roles;
  // Part of a name in either language is enough: `er` finds owner, supplier and partner, `ügy`
  // finds client.
  for (const RoleNames& role : kRoleNames) {
    if (role.hungarian.find(needle) != std::string_view::npos ||
        role.english.find(needle) != std::string_view::npos) {
      roles.emplace_back(role.code);
    }
  }
  // The role counts only when position and title are both blank. The stored code is compared too,
  // so a role that `kRoleNames` lacks can still be found.
  out += " OR (TRIM(org_position) = '' AND TRIM(title) = '' AND (unicode_lower(role_tag) LIKE " +
         pattern + " ESCAPE '\\'";
  if (!roles.empty()) {
    out += " OR role_tag IN (SELECT value FROM json_each(" + sql.param(json_list(roles)) + "))";
  }
  out += ")))";
  return out;
}

// Gives 1 or 0 for a row, so it serves as a filter, a sort key and a summand. Each call adds the
// starred list as a new parameter.
std::string starred_condition(PageSql& sql, const PeoplePageQuery& query) {
  return "id IN (SELECT value FROM json_each(" + sql.param(json_list(query.starred)) + "))";
}

// The WHERE clause of the query's filters; `with_letter` adds the rail's letter.
std::string page_conditions(PageSql& sql, const PeoplePageQuery& query, bool with_letter) {
  // People asked for by id are found whatever the other filters and the letter say, merged-away
  // profiles included. An empty list finds nobody.
  if (query.ids) {
    return " WHERE id IN (SELECT value FROM json_each(" + sql.param(json_list(*query.ids)) + "))";
  }
  // This condition is present whenever no ids are given, so the WHERE clause is never empty and
  // `read_counts` can append another AND to it.
  std::vector<std::string> all = {"TRIM(merged_into_id) = ''"};
  if (query.starred_only) all.push_back(starred_condition(sql, query));
  if (query.role_tag) all.push_back("role_tag = " + sql.param(*query.role_tag));
  if (query.company_id) all.push_back("company_id = " + sql.param(*query.company_id));
  if (query.manager_id) all.push_back("manager_contact_id = " + sql.param(*query.manager_id));
  // Only the column is trimmed, not the value asked for. The departments `read_counts` lists are
  // trimmed the same way, so they match here.
  if (query.department) all.push_back("TRIM(department) = " + sql.param(*query.department));
  if (query.tag) {
    all.push_back("EXISTS (SELECT 1 FROM " + list_of("tags_json") +
                  " WHERE value = " + sql.param(*query.tag) + ")");
  }
  if (query.group) {
    all.push_back("EXISTS (SELECT 1 FROM " + list_of("groups_json") +
                  " WHERE value = " + sql.param(*query.group) + ")");
  }
  if (query.stage) {
    // A blank or NULL stage counts as 'active', in line with `apply_person_read_defaults`, so the
    // filter agrees with what the person shows.
    all.push_back("COALESCE(NULLIF(TRIM(crm_stage), ''), 'active') = " + sql.param(*query.stage));
  }
  if (query.overdue) {
    // A follow-up of 0 is never overdue. With `now_ms` 5000, follow-ups at 1 and 5000 are found,
    // those at 0 and 5001 are not.
    all.push_back("next_followup_ms > 0 AND next_followup_ms <= " +
                  sql.param(static_cast<std::int64_t>(query.now_ms)));
  }
  if (query.in_organization) {
    all.push_back("EXISTS (SELECT 1 FROM " + list_of("organization_ids_json") + ")");
  }
  if (query.holders) {
    // Holders must arrive in lower case, as only the columns are lowered here. Blank columns are
    // ruled out first, so that an empty holder does not match people who lack the field.
    const std::string holders =
        "(SELECT value FROM json_each(" + sql.param(json_list(*query.holders)) + "))";
    std::string any = "(";
    for (std::string_view column : {"id", "email", "name", "quendrial_id"}) {
      if (any.size() > 1) any += " OR ";
      any += "(TRIM(" + std::string(column) + ") != '' AND unicode_lower(TRIM(" +
             std::string(column) + ")) IN " + holders + ")";
    }
    all.push_back(any + ")");
  }
  const std::string needle = base::unicode_lowercase(base::trim_white_space(query.search));
  if (!needle.empty()) all.push_back(search_condition(sql, needle));
  // The star on the rail stands for the starred people and is not compared with
  // `directory_letter`.
  if (with_letter && query.letter == "★") {
    all.push_back(starred_condition(sql, query));
  } else if (with_letter && !query.letter.empty()) {
    all.push_back("directory_letter(name) = " + sql.param(query.letter));
  }
  std::string out = " WHERE ";
  for (std::size_t at = 0; at < all.size(); ++at) {
    if (at > 0) out += " AND ";
    out += all[at];
  }
  return out;
}

std::string page_order(PageSql& sql, const PeoplePageQuery& query) {
  switch (query.order) {
    // A comparison gives 0 or 1 and 0 sorts first, so names under '#' come after the letters. In
    // each order the id comes last to settle equal names; without it they could repeat or go
    // missing between pages.
    case PeopleOrder::alphabet:
      return " ORDER BY directory_letter(name) = '#', directory_letter(name), name COLLATE "
             "directory_order, id";
    case PeopleOrder::starred_first:
      return " ORDER BY " + starred_condition(sql, query) +
             " DESC, name COLLATE directory_order, id";
    case PeopleOrder::name:
      break;
  }
  return " ORDER BY name COLLATE directory_order, id";
}

// Takes the first column of each row and passes over values that are not text, NULL included.
base::Result<std::vector<std::string>> read_texts(db::Connection& connection, const PageSql& sql) {
  db::Statement statement = TRY(sql.prepare(connection));
  std::vector<std::string> out;
  while (TRY(statement.step())) {
    if (auto text = statement.column_text_if_text(0)) out.push_back(std::move(*text));
  }
  return out;
}

base::Result<std::vector<PersonDirectoryDto>> read_page_rows(
    db::Connection& connection, const PeoplePageQuery& query,
    const std::vector<ContactDto>& unstored) {
  PageSql sql;
  sql.text = people_source(sql, unstored);
  sql.text += "SELECT " + std::string(kOwnColumns) + ", updated_at_ms, ";
  std::string columns(kPersonColumns);
  const std::string_view plain = "owner_contact_id, next_followup_ms,";
  // NULL and negative follow-ups read as 0, as in the full directory. The text has to be found in
  // `kPersonColumns`, or `replace` throws.
  columns.replace(columns.find(plain), plain.size(),
                  "owner_contact_id, MAX(COALESCE(next_followup_ms, 0), 0) AS next_followup_ms,");
  sql.text += columns + " FROM people" + page_conditions(sql, query, true);
  sql.text += page_order(sql, query);
  // The offset is capped before the cast: 2^64-1 would turn into -1, which SQLite treats as no
  // offset, and the first page would come back.
  sql.text +=
      " LIMIT " + sql.param(static_cast<std::int64_t>(query.limit)) + " OFFSET " +
      sql.param(static_cast<std::int64_t>(std::min<std::uint64_t>(query.offset, INT64_MAX)));
  db::Statement statement = TRY(sql.prepare(connection));
  std::vector<PersonDirectoryDto> people;
  TRY(db::visit_readable_rows<PersonDirectoryDto>(
      statement,
      [&](PersonDirectoryDto&& person) {
        apply_person_read_defaults(person);
        people.push_back(std::move(person));
      },
      kLenientPersonFields));
  return people;
}

// Hangs under each person of the page the profiles merged into it.
base::Result<void> attach_page_children(db::Connection& connection,
                                        std::vector<PersonDirectoryDto>& people) {
  if (people.empty()) return base::ok();
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t index = 0; index < people.size(); ++index) {
    ids.push_back(people[index].id);
    // Remembers each person's place, because the single query below returns the children of the
    // whole page mixed together.
    at.emplace(people[index].id, index);
  }
  db::Statement statement = TRY(connection.prepare(
      "SELECT id, name, email, phone, company, role_tag, source, merged_into_id FROM contacts "
      "WHERE merged_into_id IN (SELECT value FROM json_each(?1)) ORDER BY name, rowid"));
  TRY(statement.bind(1, json_list(ids)));
  TRY(db::visit_readable_rows<MergedContactSummaryDto>(
      statement, [&](MergedContactSummaryDto&& child) {
        if (auto found = at.find(child.merged_into_id); found != at.end()) {
          people[found->second].merged_children.push_back(std::move(child));
        }
      }));
  return base::ok();
}

// The page's people who manage someone, so that a dossier asks for reports only where there are.
base::Result<std::vector<std::string>> page_managers(
    db::Connection& connection, const std::vector<PersonDirectoryDto>& people) {
  if (people.empty()) return std::vector<std::string>{};
  std::vector<std::string> ids;
  for (const auto& person : people) ids.push_back(person.id);
  PageSql sql;
  // Reports that were merged away don't count: someone whose only report was merged into another
  // person is not listed.
  sql.text =
      "SELECT DISTINCT manager_contact_id FROM contacts WHERE manager_contact_id IN "
      "(SELECT value FROM json_each(" +
      sql.param(json_list(ids)) + ")) AND TRIM(merged_into_id) = ''";
  return read_texts(connection, sql);
}

// `total` follows the filters and the letter, while `count` and `starred_count` ignore them and
// cover all unmerged people. Each statement has its own `PageSql`, so its parameters start again
// at `?1`.
base::Result<void> read_counts(db::Connection& connection, const PeoplePageQuery& query,
                               const std::vector<ContactDto>& unstored, PeoplePage& page) {
  {
    PageSql sql;
    sql.text = people_source(sql, unstored) + "SELECT COUNT(*) FROM people" +
               page_conditions(sql, query, true);
    db::Statement statement = TRY(sql.prepare(connection));
    if (TRY(statement.step()))
      page.total = static_cast<std::uint64_t>(statement.column_int64(0).value_or(0));
  }
  // A look-up (given people, or a manager's reports) needs no counts of the list.
  if (query.ids || query.manager_id) return base::ok();
  // Set only past the early return, so a caller can tell a count of 0 from counts that were not
  // taken.
  page.counted = true;
  {
    PageSql sql;
    // SUM over no rows is NULL, which COALESCE turns into 0.
    sql.text = people_source(sql, unstored) + "SELECT COUNT(*), COALESCE(SUM(" +
               starred_condition(sql, query) + "), 0) FROM people WHERE TRIM(merged_into_id) = ''";
    db::Statement statement = TRY(sql.prepare(connection));
    if (TRY(statement.step())) {
      page.count = static_cast<std::uint64_t>(statement.column_int64(0).value_or(0));
      page.starred_count = static_cast<std::uint64_t>(statement.column_int64(1).value_or(0));
    }
  }
  {
    PageSql sql;
    sql.text = people_source(sql, unstored);
    // Leaves the chosen letter out, so that the rail still offers the other letters once one is
    // picked.
    const std::string where = page_conditions(sql, query, false);
    sql.text += "SELECT letter FROM (SELECT DISTINCT directory_letter(name) AS letter FROM people" +
                where + ") ORDER BY letter = '#', letter";
    page.letters = TRY(read_texts(connection, sql));
    PageSql starred;
    starred.text = people_source(starred, unstored);
    const std::string starred_where = page_conditions(starred, query, false);
    // The star goes to the front of the rail, and only when a starred person passes the same
    // filters.
    starred.text += "SELECT EXISTS (SELECT 1 FROM people" + starred_where + " AND " +
                    starred_condition(starred, query) + ")";
    db::Statement statement = TRY(starred.prepare(connection));
    if (TRY(statement.step()) && statement.column_int64(0).value_or(0) != 0) {
      page.letters.insert(page.letters.begin(), "★");
    }
  }
  {
    PageSql sql;
    sql.text = people_source(sql, unstored) +
               "SELECT DISTINCT TRIM(department) FROM people WHERE TRIM(merged_into_id) = '' "
               "AND TRIM(department) != ''";
    page.departments = TRY(read_texts(connection, sql));
  }
  {
    // `contacts` alone is enough: entries without a row get an empty `company_id` from
    // `unstored_column_value` and would not be counted anyway.
    db::Statement statement = TRY(connection.prepare(
        "SELECT company_id, COUNT(*) FROM contacts WHERE TRIM(merged_into_id) = '' AND "
        "company_id != '' GROUP BY company_id"));
    while (TRY(statement.step())) {
      if (auto id = statement.column_text_if_text(0)) {
        page.by_company[*id] = static_cast<std::uint64_t>(statement.column_int64(1).value_or(0));
      }
    }
  }
  // The added entries have empty lists, so `contacts` is enough here too. Only JSON texts are
  // taken; a number or null inside a list is skipped.
  for (auto [column, out] : {std::pair{"tags_json", &page.tags}, {"groups_json", &page.groups}}) {
    PageSql sql;
    sql.text = "SELECT DISTINCT entry.value FROM contacts, " + list_of(column) +
               " AS entry WHERE entry.type = 'text' AND TRIM(entry.value) != ''";
    *out = TRY(read_texts(connection, sql));
  }
  return base::ok();
}

}  // namespace

base::Result<PeoplePage> read_people_page(VaultManager& vault, const PeoplePageQuery& query) {
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Must run before the statements below are prepared: SQLite looks up `directory_letter` and the
  // `directory_order` collation at that point and rejects the text if they are unknown.
  TRY(register_directory_order(connection, query.language));
  // Read once and handed to both the page and the counts, so that both work on the same added
  // entries.
  const std::vector<ContactDto> unstored = TRY(list_unstored_contacts_conn(connection, login));
  PeoplePage page;
  page.people = TRY(read_page_rows(connection, query, unstored));
  TRY(attach_page_children(connection, page.people));
  page.managers = TRY(page_managers(connection, page.people));
  TRY(read_counts(connection, query, unstored, page));
  return page;
}

}  // namespace varmello::vault
