#include "vault/contacts/contact_records.h"

#include <utility>

namespace varmello::vault {
namespace {

// A stored record as its request: the request reads the record's JSON form and ignores the keys
// it does not have, so every shared field is carried and none is forgotten.
template <class Request, class Record>
Request as_request(const Record& record) {
  auto request = base::json::read_json<Request>(base::json::to_json(record));
  if (!request) return Request{};  // unreachable: the two forms share their keys and types
  return std::move(*request);
}

}  // namespace

MergedContactSummaryDto person_summary(const PersonDirectoryDto& person) {
  return MergedContactSummaryDto{person.id,     person.name,          person.email,
                                 person.phone,  person.company,       person.role_tag,
                                 person.source, person.merged_into_id};
}

MergedContactSummaryDto company_summary(const CompanyDto& company) {
  return MergedContactSummaryDto{company.id,    company.name,          company.email,
                                 company.phone, company.legal_form,    company.company_type,
                                 "company",     company.merged_into_id};
}

UpsertPersonDirectoryReq person_request(const PersonDirectoryDto& person) {
  return as_request<UpsertPersonDirectoryReq>(person);
}

UpsertCompanyReq company_request(const CompanyDto& company) {
  return as_request<UpsertCompanyReq>(company);
}

}  // namespace varmello::vault
