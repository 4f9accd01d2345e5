/*
 * Runs merges against a real vault database and checks the answer, the stored rows and the audit
 * chain. Triggers that abort chosen updates force a failure late in a merge, to show that the
 * earlier writes are undone. Further tests cover what deleting a primary does to its secondaries,
 * and the company folding rules on plain records without a vault.
 */
#include "vault/contacts/merge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vault/audit_chain.h"
#include "vault/contacts/contact_store.h"
#include "vault/contacts/contacts_test_support.h"

namespace varmello::vault {
namespace {

class MergeTest : public testing::VaultTest {
 protected:
  // Every stored contact row, whole, for before-and-after comparisons.
  static std::string contact_rows(VaultManager& vault) {
    // The inner ORDER BY gives both snapshots the same row order. In SQL a NULL in any joined
    // column makes the whole row NULL, and group_concat then skips it. A column that merging can
    // change has to be listed here to be compared.
    return query_text(vault,
                      "SELECT group_concat(id || ':' || name || ':' || email || ':' || "
                      "extra_emails_json || ':' || notes || ':' || merged_into_id || ':' || "
                      "tags_json, '|') FROM (SELECT * FROM contacts ORDER BY id)");
  }
};

TEST_F(MergeTest, FoldsSourcesIntoThePrimaryAndUnmergeDetaches) {
  auto vault = open_vault();
  // The primary has no e-mail, so it takes one over. Its phone has the same digits as Anna's but
  // not as Bob's.
  testing::save_person(
      vault, {.id = "p",
              .name = "Primary",
              .phone = "+36 30 111 2222",
              .tags = {"VIP"},
              .custom_fields = base::json::Value::from_canonical_text(R"({"size":"S"})")});
  testing::save_person(
      vault,
      {.id = "a",
       .name = "Anna",
       .email = "anna@x.hu",
       .phone = "36-30-1112222",
       .notes = "  VIP  ",
       .title = "CEO",
       .tags = {"vip", "new"},
       .custom_fields = base::json::Value::from_canonical_text(R"({"region":"EU","size":"L"})")});
  // Bob's e-mail equals Anna's except for case, and his note repeats hers, so neither may show up
  // a second time.
  testing::save_person(
      vault,
      {.id = "b", .name = "Bob", .email = "ANNA@x.hu", .phone = "06 30 111 2222", .notes = "VIP"});
  // Already a child of "a", to check that existing children move along.
  testing::save_person(vault, {.id = "q", .name = "Q", .merged_into_id = "a"});

  // Covers the tolerated input too: the padded target is trimmed, "zz" matches nobody and is
  // skipped, and "p" is dropped because it is the target.
  auto merged = merge_contacts(
      vault, {.entity_kind = "person", .target_id = " p ", .source_ids = {"a", "b", "zz", "p"}});
  ASSERT_TRUE(merged) << merged.error();
  const auto json = nlohmann::json::parse(merged->text());
  EXPECT_EQ(json["email"], "anna@x.hu");
  EXPECT_EQ(json["extra_emails"], nlohmann::json::array());
  // Only Bob's number is kept, since 06301112222 differs from 36301112222.
  EXPECT_EQ(json["extra_phones"], nlohmann::json::array({"06 30 111 2222"}));
  EXPECT_EQ(json["title"], "CEO");
  EXPECT_EQ(json["tags"], nlohmann::json::array({"VIP", "new"}));
  // Anna's note was trimmed before it was stored under her name.
  EXPECT_EQ(json["notes"], "[Anna]: VIP");
  EXPECT_EQ(json["custom_fields"], nlohmann::json::parse(R"({"region":"EU","size":"S"})"));
  std::vector<std::string> children;
  for (const auto& child : json["merged_children"]) children.push_back(child["id"]);
  // Sorted because the test does not depend on the order of the children.
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<std::string>{"a", "b", "q"}));  // q moved from a to p

  // One merge makes one audit entry, however many sources it had.
  EXPECT_EQ(
      list_audit_chain_filtered(vault, 10, "contacts_merge_person", std::nullopt).value().size(),
      1u);

  // The kind is left at its default, which has to select the contacts table.
  EXPECT_TRUE(unmerge_contact(vault, {.child_id = " a "}).value());
  EXPECT_EQ(query_text(vault, "SELECT merged_into_id FROM contacts WHERE id='a'"), "");
  EXPECT_FALSE(unmerge_contact(vault, {.child_id = "  "}).value());
  EXPECT_FALSE(unmerge_contact(vault, {.child_id = "missing"}).value());

  // These cases rely on the state reached above: "b" is still a secondary and so is refused as a
  // target, while "a" has been detached and gets as far as the source lookup. "Company" in the
  // last case selects the companies, where no "a" exists.
  const std::pair<MergeContactsReq, std::string> failures[] = {
      {{.target_id = " ", .source_ids = {"a"}}, "Target ID is required for merge"},
      {{.target_id = "p", .source_ids = {" p ", ""}},
       "At least one distinct source ID is required for merge"},
      {{.target_id = "nobody", .source_ids = {"a"}}, "Target person not found: nobody"},
      {{.target_id = "b", .source_ids = {"a"}},
       "Cannot merge into an already-merged secondary profile"},
      {{.target_id = "a", .source_ids = {"zz"}}, "No matching source people found"},
      {{.entity_kind = "Company", .target_id = "a", .source_ids = {"b"}},
       "Target company not found: a"},
  };
  for (const auto& [request, message] : failures) {
    SCOPED_TRACE(message);
    auto failed = merge_contacts(vault, request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), message);
  }
}

// Each trigger strikes after the primary was saved, so an unchanged database shows that the whole
// transaction was undone and not just the failing statement.
TEST_F(MergeTest, AFailurePartWayLeavesEveryRecordAsItWas) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p", .name = "Primary"});
  testing::save_person(
      vault, {.id = "a", .name = "Anna", .email = "anna@x.hu", .notes = "n", .tags = {"t"}});
  testing::save_person(vault, {.id = "b", .name = "Bob", .email = "bob@x.hu"});
  // The second source cannot be pointed at the primary: the merge fails after the primary was
  // saved and the first source pointed.
  exec(vault,
       "CREATE TRIGGER refuse_b BEFORE UPDATE OF merged_into_id ON contacts "
       "WHEN NEW.id = 'b' AND NEW.merged_into_id != '' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // Taken after the trigger is in place and directly before the merge, so that any difference
  // comes from the merge.
  const std::string before = contact_rows(vault);
  // The order matters: "a" is linked successfully before "b" is refused.
  auto failed = merge_contacts(vault, {.target_id = "p", .source_ids = {"a", "b"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("refused"), std::string::npos) << failed.error();
  EXPECT_EQ(contact_rows(vault), before);

  // The same for unmerge, and for a company merge whose people cannot move.
  exec(vault, "DROP TRIGGER refuse_b");
  auto a = testing::save_company(vault, {.id = "ca", .name = "A"});
  auto b = testing::save_company(vault, {.id = "cb", .name = "B", .email = "b@b.hu"});
  testing::save_person(vault, {.id = "w", .name = "Worker", .company_id = "cb"});
  // Moving the people comes after the company is saved and the source linked, so both of these
  // writes have to be undone.
  exec(vault,
       "CREATE TRIGGER refuse_move BEFORE UPDATE OF company_id ON contacts "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto company_failed =
      merge_contacts(vault, {.entity_kind = "company", .target_id = "ca", .source_ids = {"cb"}});
  ASSERT_FALSE(company_failed);
  EXPECT_EQ(query_text(vault, "SELECT email || '/' || merged_into_id FROM companies WHERE id='ca'"),
            "/");
  EXPECT_EQ(query_text(vault, "SELECT merged_into_id FROM companies WHERE id='cb'"), "");
  exec(vault, "DROP TRIGGER refuse_move");
  // The same merge succeeds once the trigger is gone, so the earlier failure was due to the
  // trigger alone. The worker then belongs to the primary.
  auto company =
      merge_contacts(vault, {.entity_kind = "COMPANY", .target_id = "ca", .source_ids = {"cb"}});
  ASSERT_TRUE(company) << company.error();
  EXPECT_EQ(nlohmann::json::parse(company->text())["email"], "b@b.hu");
  EXPECT_EQ(query_text(vault, "SELECT company_id FROM contacts WHERE id='w'"), "ca");
  (void)a;
  (void)b;
}

TEST_F(MergeTest, DeletingAPrimaryLetsItsMergedProfilesStandOnTheirOwn) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p", .name = "Primary"});
  testing::save_person(vault, {.id = "a", .name = "Anna", .email = "anna@x.hu"});
  // A control: its link names another profile and must survive the deletion of "p".
  testing::save_person(vault, {.id = "other", .name = "Other", .merged_into_id = "elsewhere"});
  ASSERT_TRUE(merge_contacts(vault, {.target_id = "p", .source_ids = {"a"}}));
  const auto primary = testing::save_company(vault, {.name = "Acme"});
  const auto secondary = testing::save_company(vault, {.name = "ACME Kft", .notes = "Keep"});
  ASSERT_TRUE(merge_contacts(
      vault, {.entity_kind = "company", .target_id = primary.id, .source_ids = {secondary.id}}));

  EXPECT_TRUE(delete_contact(vault, "p").value());
  const auto people = list_people_directory(vault).value();
  // Points into `people`, which therefore has to stay alive for the checks below.
  const auto* anna = testing::find_person(people, "a");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->merged_into_id, "");  // listed again, with its own data
  EXPECT_EQ(anna->email, "anna@x.hu");
  EXPECT_EQ(testing::find_person(people, "other")->merged_into_id, "elsewhere");
  EXPECT_FALSE(delete_contact(vault, "missing").value());

  EXPECT_TRUE(delete_company(vault, primary.id).value());
  const auto companies = list_companies(vault).value();
  ASSERT_EQ(companies.size(), 1u);
  // The secondary company remains with its own note, as merging had copied the note and not moved
  // it.
  EXPECT_EQ(companies[0].id, secondary.id);
  EXPECT_EQ(companies[0].merged_into_id, "");
  EXPECT_EQ(companies[0].notes, "Keep");
}

// "KOVáCS Á" equals "Kovács Á" once A-Z are lowered, because the accented letters are already
// identical. "Kovács á" differs in its last letter, which is not folded, and is therefore
// appended. Likewise "hu1" matches "HU1", and only "HU2" is added.
TEST_F(MergeTest, CompanyRulesMatchSubRecordsIgnoringAsciiCaseOnly) {
  CompanyDto primary{.authorized_signatories = {{.name = "Kovács Á"}},
                     .bank_accounts = {{.iban = "HU1"}}};
  CompanyDto source{.name = "Src",
                    .industry = "IT",
                    .notes = "x",
                    .authorized_signatories = {{.name = "KOVáCS Á"}, {.name = "Kovács á"}},
                    .bank_accounts = {{.iban = "hu1"}, {.iban = "HU2"}}};
  primary.industry = "  ";
  fold_company_into(primary, source);
  EXPECT_EQ(primary.industry, "  ");  // blanks count as present for companies
  ASSERT_EQ(primary.authorized_signatories.size(), 2u);
  EXPECT_EQ(primary.authorized_signatories[1].name, "Kovács á");
  EXPECT_EQ(primary.bank_accounts.size(), 2u);
  EXPECT_EQ(primary.notes, "[Src]: x");
}

}  // namespace
}  // namespace varmello::vault
