/*
 * Runs JSON batches against a vault that already holds contacts, then checks both the returned
 * counts and the stored records. The tests cover how rows find their record, how a matched row is
 * merged with stored values, and how a refused row is isolated from its neighbours. Rows are
 * handled in order and later ones see what earlier ones saved, so the position of a row in a batch
 * matters to the expected counts.
 */
#include "vault/contacts/import.h"

#include <gtest/gtest.h>

#include "vault/contacts/contacts_test_support.h"

namespace varmello::vault {
namespace {

class ImportTest : public testing::VaultTest {};

// Uses EXPECT because a googletest ASSERT cannot return from a function with a result. Unreadable
// JSON is recorded as a failure and the test continues with an empty request.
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

  // The second company row matches Beta by tax number once trimmed and lowered, and renames it to
  // "Other". "new co" matches the "New Co" created one row earlier, because each saved row goes
  // back into the working list.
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
  // The row with the id cmp_fixed counts as an update although nothing was stored under that id: a
  // given id alone decides the count.
  EXPECT_EQ(counts.companies_updated, 4u);  // name, tax number, second New Co, given id
  EXPECT_EQ(counts.companies_created, 2u);  // New Co, merged (a merged one never matches)
  // Someone matches p1 by e-mail, and Z brings its own id.
  EXPECT_EQ(counts.people_updated, 2u);
  // This is Y: its address is only an extra e-mail of p1, and matching looks at the main one
  // alone.
  EXPECT_EQ(counts.people_created, 1u);
  EXPECT_EQ(counts.skipped, 2u);

  const auto people = list_people_directory(vault).value();
  const auto* anna = testing::find_person(people, "p1");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->name, "Someone");
  const auto companies = list_companies(vault).value();
  std::string new_co;
  // The later row's spelling replaced "New Co", so the company is found under the lower-case name.
  for (const auto& company : companies) {
    if (company.name == "new co") new_co = company.id;
  }
  ASSERT_FALSE(new_co.empty());
  // The link works because companies are saved before people and the name is looked up in the
  // updated working list, which includes companies from this same batch.
  EXPECT_EQ(anna->company_id, new_co);
  EXPECT_TRUE(testing::find_person(people, "given"));

  const auto plain =
      import_contacts_batch(vault, batch(R"({"deduplicate": false, "people": [{"name": "Anna"}]})"))
          .value();
  EXPECT_EQ(plain.people_created, 1u);
}

// Every stored field that the rows omit, leave blank or hold at its default must survive, while
// the given ones replace what was there.
TEST_F(ImportTest, AMatchedRowFillsInWhatItGivesAndKeepsWhatItLeavesOut) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p1",
                               .name = "Anna",
                               .email = "anna@x.hu",
                               .phone = "+36 1 111",
                               .role_tag = "customer",
                               .notes = "VIP since 2019",
                               .tags = {"vip"},
                               .crm_stage = "lead"});
  testing::save_company(vault, {.id = "c1",
                                .name = "Acme Kft",
                                .bank_iban = "HU42",
                                .notes = "Pays late",
                                .authorized_signatories = {{.name = "Bela"}}});

  // A file with a few columns, as a CSV or vCard import sends it.
  const auto counts = import_contacts_batch(vault, batch(R"({
    "companies": [{"name": "ACME KFT", "website": "https://acme.example"}],
    "people": [{"name": "Anna K", "email": "ANNA@x.hu", "phone": "", "title": "CEO"}]})"))
                          .value();
  EXPECT_EQ(counts.companies_updated, 1u);
  EXPECT_EQ(counts.people_updated, 1u);

  const auto people = list_people_directory(vault).value();
  const auto* anna = testing::find_person(people, "p1");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->name, "Anna K");
  // Case is ignored for finding the record only; the stored address takes the row's spelling.
  EXPECT_EQ(anna->email, "ANNA@x.hu");
  EXPECT_EQ(anna->title, "CEO");
  // The row's empty phone counts as not given.
  EXPECT_EQ(anna->phone, "+36 1 111");
  EXPECT_EQ(anna->role_tag, "customer");  // the row's default role changes nothing
  EXPECT_EQ(anna->notes, "VIP since 2019");
  EXPECT_EQ(anna->tags, std::vector<std::string>{"vip"});
  EXPECT_EQ(anna->crm_stage, "lead");

  const auto companies = list_companies(vault).value();
  // Still one company, so the row was saved over c1 and not beside it.
  ASSERT_EQ(companies.size(), 1u);
  EXPECT_EQ(companies[0].name, "ACME KFT");
  EXPECT_EQ(companies[0].website, "https://acme.example");
  EXPECT_EQ(companies[0].bank_iban, "HU42");
  EXPECT_EQ(companies[0].notes, "Pays late");
  // A list the row omits reads as empty, which equals the default and so leaves the stored list in
  // place.
  ASSERT_EQ(companies[0].authorized_signatories.size(), 1u);
  EXPECT_EQ(companies[0].authorized_signatories[0].name, "Bela");

  // A row that names its record by id is that record as a whole.
  ASSERT_TRUE(import_contacts_batch(vault, batch(R"({"people": [{"id": "p1", "name": "Anna"}]})")));
  // With an id the row skips matching and merging, so its missing tags are saved as an empty list.
  const auto replaced = list_people_directory(vault).value();
  EXPECT_TRUE(testing::find_person(replaced, "p1")->tags.empty());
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
  // The refused row is undone to its own savepoint, so the batch's transaction carries on and
  // "Before" is kept.
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.people_created, 1u);  // Before
  EXPECT_EQ(counts.people_updated, 1u);  // After, matched to p1 by e-mail
  EXPECT_EQ(counts.skipped, 0u);

  const auto people = list_people_directory(vault).value();
  const auto* anna = testing::find_person(people, "p1");
  ASSERT_TRUE(anna);
  // The refused row never reached the working list, so p1 was still there under its old e-mail for
  // the next row to match.
  EXPECT_EQ(anna->name, "After");
  bool before = false;
  for (const auto& person : people) before = before || person.name == "Before";
  EXPECT_TRUE(before);
  // Pins the field names and their order in the JSON, with the failed count last.
  EXPECT_EQ(base::json::to_json(counts),
            R"({"people_created":1,"people_updated":1,"companies_created":0,)"
            R"("companies_updated":0,"skipped":0,"failed":1})");
}

}  // namespace
}  // namespace varmello::vault
