#include "vault/contacts/import.h"

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/people_directory.h"
#include "vault/db/sqlite.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A working list for matching, with the two keys of each unmerged entry indexed, so that "the
// first entry of the list that matches by either key" is found without walking the list.
template <class Record>
class WorkingList {
 public:
  using KeyOf = std::string (*)(const Record&);

  WorkingList(std::vector<Record> records, KeyOf first_key, KeyOf second_key)
      : records_(std::move(records)), keys_{first_key, second_key} {
    for (std::size_t i = 0; i < records_.size(); ++i) index(i);
    for (std::size_t i = 0; i < records_.size(); ++i) by_id_.try_emplace(records_[i].id, i);
  }

  // The first unmerged entry whose first key equals `first` (when not empty) or whose second
  // key equals `second`; both keys are compared ASCII-lowered.
  const Record* first_match(const std::string& first, const std::string& second) const {
    std::size_t best = kNone;
    for (int which = 0; which < 2; ++which) {
      const std::string& key = which == 0 ? first : second;
      if (key.empty()) continue;
      auto found = positions_[which].find(key);
      if (found != positions_[which].end() && !found->second.empty()) {
        best = std::min(best, *found->second.begin());
      }
    }
    return best == kNone ? nullptr : &records_[best];
  }

  const Record* first_by_second_key(const std::string& second) const {
    return first_match("", second);
  }

  // Replaces the entry with the same id in place, or appends.
  void put(Record record) {
    auto [at, inserted] = by_id_.try_emplace(record.id, records_.size());
    if (inserted) {
      records_.push_back(std::move(record));
    } else {
      unindex(at->second);
      records_[at->second] = std::move(record);
    }
    index(at->second);
  }

 private:
  void index(std::size_t i) {
    if (!records_[i].merged_into_id.empty()) return;
    for (int which = 0; which < 2; ++which) {
      std::string key = keys_[which](records_[i]);
      if (!key.empty()) positions_[which][std::move(key)].insert(i);
    }
  }
  void unindex(std::size_t i) {
    for (int which = 0; which < 2; ++which) {
      auto found = positions_[which].find(keys_[which](records_[i]));
      if (found != positions_[which].end()) found->second.erase(i);
    }
  }

  std::vector<Record> records_;
  KeyOf keys_[2];
  std::unordered_map<std::string, std::set<std::size_t>> positions_[2];
  std::unordered_map<std::string, std::size_t> by_id_;
};

// Stored values are compared as stored: only A-Z are lowered, nothing is trimmed.
std::string company_tax_key(const CompanyDto& company) {
  return base::ascii_lowercase(company.tax_number);
}
std::string company_name_key(const CompanyDto& company) {
  return base::ascii_lowercase(company.name);
}
std::string person_email_key(const PersonDirectoryDto& person) {
  return base::ascii_lowercase(person.email);
}
std::string person_name_key(const PersonDirectoryDto& person) {
  return base::ascii_lowercase(person.name);
}

std::string row_key(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

// The row to save over a stored record that deduplication matched: the stored record with each
// value the row gives put over it. A value the row leaves empty, blank or at its default keeps
// the stored one, so that a file with a few columns fills in what it has and never wipes the
// tags, notes, CRM fields or register data that were already there.
template <class Request, class Record>
Request row_over_stored(const Request& row, const Record& stored,
                        Request (*as_request)(const Record&)) {
  nlohmann::json merged = nlohmann::json::parse(base::json::to_json(as_request(stored)));
  const nlohmann::json given = nlohmann::json::parse(base::json::to_json(row));
  const nlohmann::json defaults = nlohmann::json::parse(base::json::to_json(Request{}));
  for (const auto& [key, value] : given.items()) {
    if (value.is_null() ||
        (value.is_string() && blank_text(value.template get_ref<const std::string&>()))) {
      continue;
    }
    if (const auto standard = defaults.find(key);
        standard != defaults.end() && *standard == value) {
      continue;
    }
    merged[key] = value;
  }
  auto request = base::json::read_json<Request>(merged.dump());
  return request ? std::move(*request) : row;
}

// Saves one row inside a savepoint of the batch's transaction, so that a row that cannot be
// saved leaves nothing of itself behind and the rows around it stay. Answers no value for such
// a row; fails only when the database dropped the whole transaction (a full disk, an I/O error),
// in which case nothing of the batch is kept and the import reports that error.
template <class Save>
auto save_row(db::Connection& connection, Save save)
    -> base::Result<std::optional<typename decltype(save())::value_type>> {
  using Saved = typename decltype(save())::value_type;
  TRY(connection.execute_batch("SAVEPOINT import_row"));
  auto saved = save();
  if (saved) {
    TRY(connection.execute_batch("RELEASE import_row"));
    return std::optional<Saved>(std::move(*saved));
  }
  if (sqlite3_get_autocommit(connection.handle()) != 0) return std::move(saved).error();
  TRY(connection.execute_batch("ROLLBACK TO import_row; RELEASE import_row"));
  return std::optional<Saved>();
}

}  // namespace

base::Result<ImportContactsBatchRes> import_contacts_batch(VaultManager& vault,
                                                           ImportContactsBatchReq request) {
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  WorkingList<CompanyDto> companies(
      list_companies_conn(connection).value_or(std::vector<CompanyDto>{}), company_tax_key,
      company_name_key);
  WorkingList<PersonDirectoryDto> people(
      list_people_directory_conn(connection, login).value_or(std::vector<PersonDirectoryDto>{}),
      person_email_key, person_name_key);
  ImportContactsBatchRes counts;
  for (UpsertCompanyReq& row : request.companies) {
    if (blank_text(row.name)) {
      ++counts.skipped;
      continue;
    }
    bool matched = false;
    if (request.deduplicate && !row.id) {
      if (const CompanyDto* match =
              companies.first_match(row_key(row.tax_number), row_key(row.name))) {
        row = row_over_stored(row, *match, company_request);
        row.id = match->id;
        matched = true;
      }
    }
    const bool update = matched || row.id.has_value();
    auto saved =
        TRY(save_row(connection, [&] { return upsert_company_conn(connection, row, now); }));
    if (!saved) {
      ++counts.failed;
      continue;
    }
    ++(update ? counts.companies_updated : counts.companies_created);
    companies.put(std::move(*saved));
  }
  for (UpsertPersonDirectoryReq& row : request.people) {
    if (blank_text(row.name)) {
      ++counts.skipped;
      continue;
    }
    if (blank_text(row.company_id) && !blank_text(row.company)) {
      if (const CompanyDto* company = companies.first_by_second_key(row_key(row.company))) {
        row.company_id = company->id;
      }
    }
    bool matched = false;
    if (request.deduplicate && !row.id) {
      if (const PersonDirectoryDto* match =
              people.first_match(row_key(row.email), row_key(row.name))) {
        row = row_over_stored(row, *match, person_request);
        row.id = match->id;
        matched = true;
      }
    }
    const bool update = matched || row.id.has_value();
    auto saved = TRY(
        save_row(connection, [&] { return upsert_person_directory_conn(connection, row, now); }));
    if (!saved) {
      ++counts.failed;
      continue;
    }
    ++(update ? counts.people_updated : counts.people_created);
    people.put(std::move(*saved));
  }
  TRY(transaction.commit());
  return counts;
}

}  // namespace varmello::vault
