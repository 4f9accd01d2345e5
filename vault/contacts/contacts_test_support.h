/*
 * Wraps the directory upserts so that a refused save marks the running test as failed, yet hands
 * back a default record and lets the test go on.
 */
#pragma once
// Helpers of the contact tests: saving people and companies with a few fields.

#include <gtest/gtest.h>

#include <string>

#include "vault/contacts/companies.h"
#include "vault/contacts/people_directory.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::testing {

inline PersonDirectoryDto save_person(VaultManager& vault, UpsertPersonDirectoryReq request) {
  auto saved = upsert_person_directory(vault, request);
  EXPECT_TRUE(saved) << saved.error();
  return saved.value_or(PersonDirectoryDto{});
}

inline CompanyDto save_company(VaultManager& vault, UpsertCompanyReq request) {
  auto saved = upsert_company(vault, request);
  EXPECT_TRUE(saved) << saved.error();
  return saved.value_or(CompanyDto{});
}

// The result points into `people`, so it holds only while that vector lives unchanged; a list
// passed as a temporary leaves it dangling.
inline const PersonDirectoryDto* find_person(const std::vector<PersonDirectoryDto>& people,
                                             std::string_view id) {
  for (const auto& person : people) {
    if (person.id == id) return &person;
  }
  return nullptr;
}

}  // namespace varmello::vault::testing
