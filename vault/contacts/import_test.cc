#include "vault/contacts/import.h"

#include <gtest/gtest.h>

#include "vault/contacts/contacts_test_support.h"

namespace varmello::vault {
namespace {

class ImportTest : public testing::VaultTest {};

ImportContactsBatchReq batch(std::string_view json) {
  auto request = base::json::read_json<ImportContactsBatchReq>(json);
  EXPECT_TRUE(request) << json;
  return request.value_or(ImportContactsBatchReq{});
}

TEST_F(ImportTest, CompaniesFirstThenPeopleMatchingByKeysIgnoringAsciiCase) {
  auto vault = open_vault();
  EXPECT_EQ(import_contacts_batch(vault, batch("{}")).value(), ImportContactsBatchRes{});
  const auto stored = testing::save_company(vault, {.name = "Acme Kft", .tax_number = "111-2"});
  testing::save_company(vault, {.name = "Beta", .tax_number = "AB-222"});
  testing::save_company(vault, {.name = "Merged", .merged_into_id = stored.id});
  testing::save_person(
      vault, {.id = "p1", .name = "Anna", .email = "anna@x.hu", .extra_emails = {"x@y.hu"}});

  const auto counts = import_contacts_batch(vault, batch(R"({
    "companies": [
      {"name": "ACME KFT"},
      {"name": "Other", "tax_number": " ab-222 "},
      {"name": "   "},
      {"name": "New Co"},
      {"name": "new co"},
      {"name": "merged"},
      {"name": "Kept", "id": "cmp_fixed"}
    ],
    "people": [
      {"name": "Someone", "email": "ANNA@x.hu", "company": "new co"},
      {"name": "Y", "email": "x@y.hu"},
      {"name": ""},
      {"name": "Z", "id": "given"}
    ]})"))
                          .value();
  EXPECT_EQ(counts.companies_updated, 4u);  // name, tax number, second New Co, given id
  EXPECT_EQ(counts.companies_created, 2u);  // New Co, merged (a merged one never matches)
  EXPECT_EQ(counts.people_updated, 2u);
  EXPECT_EQ(counts.people_created, 1u);
  EXPECT_EQ(counts.skipped, 2u);

  const auto people = list_people_directory(vault).value();
  const auto* anna = testing::find_person(people, "p1");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->name, "Someone");
  const auto companies = list_companies(vault).value();
  std::string new_co;
  for (const auto& company : companies) {
    if (company.name == "new co") new_co = company.id;
  }
  ASSERT_FALSE(new_co.empty());
  EXPECT_EQ(anna->company_id, new_co);
  EXPECT_TRUE(testing::find_person(people, "given"));

  const auto plain =
      import_contacts_batch(vault, batch(R"({"deduplicate": false, "people": [{"name": "Anna"}]})"))
          .value();
  EXPECT_EQ(plain.people_created, 1u);
}

TEST_F(ImportTest, ARowThatCannotBeSavedIsCountedAsFailedAndLeavesNothingBehind) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p1", .name = "Anna", .email = "anna@x.hu"});

  // A save made from a stale copy of a stored person is refused; the rows around it are saved.
  const auto counts = import_contacts_batch(vault, batch(R"({
    "people": [
      {"name": "Before"},
      {"id": "p1", "name": "Overwritten", "expected_updated_at_ms": 1},
      {"name": "After", "email": "ANNA@x.hu"}
    ]})"))
                          .value();
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.people_created, 1u);  // Before
  EXPECT_EQ(counts.people_updated, 1u);  // After, matched to p1 by e-mail
  EXPECT_EQ(counts.skipped, 0u);

  const auto people = list_people_directory(vault).value();
  const auto* anna = testing::find_person(people, "p1");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->name, "After");
  bool before = false;
  for (const auto& person : people) before = before || person.name == "Before";
  EXPECT_TRUE(before);
  EXPECT_EQ(base::json::to_json(counts),
            R"({"people_created":1,"people_updated":1,"companies_created":0,)"
            R"("companies_updated":0,"skipped":0,"failed":1})");
}

}  // namespace
}  // namespace varmello::vault
