#pragma once
// The companies of the `companies` table: the list with the companies merged into each one,
// the whole-record upsert and the delete.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;
namespace db {
class Connection;
}

inline constexpr std::string_view kCompanyNameRequired = "A cég neve kötelező.";

// Every company by name (byte order), each primary with its direct merged companies. Rows that
// do not read are left out.
base::Result<std::vector<CompanyDto>> list_companies(VaultManager& vault);
base::Result<std::vector<CompanyDto>> list_companies_conn(db::Connection& connection);

// Writes every column from the request (a full replacement; the creation time stays) and gives
// the row read back, with empty `merged_children`. The stored update time moves forward on each
// save; a request whose `expected_updated_at_ms` differs from it is refused with the stale-record
// conflict of base/record_revision.h, checked under the write's lock.
base::Result<CompanyDto> upsert_company(VaultManager& vault, const UpsertCompanyReq& request);
base::Result<CompanyDto> upsert_company_conn(db::Connection& connection,
                                             const UpsertCompanyReq& request, std::uint64_t now_ms);

// Whether a row with exactly this id was deleted; the companies merged into it are detached.
base::Result<bool> delete_company(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
