/*
 * Runs the group and custom-field catalogues, the bulk edit and the automation steps against a
 * real vault opened afresh in each test. The tests save records through the public calls, then
 * read them back through the lists or by plain SQL, so they check what was stored and not just
 * what a call returned. They pin down how names are matched, how odd input is normalised, and that
 * a failed bulk edit leaves no trace.
 */
#include <gtest/gtest.h>

#include "vault/contacts/automation_steps.h"
#include "vault/contacts/bulk_update.h"
#include "vault/contacts/contacts_test_support.h"
#include "vault/contacts/crm_catalogs.h"

namespace varmello::vault {
namespace {

class CatalogsTest : public testing::VaultTest {};

TEST_F(CatalogsTest, GroupsMatchByNameAndNeverReplaceAnotherEntry) {
  auto vault = open_vault();
  auto vip = upsert_contact_group(vault, {.name = " VIP ", .color = "#ff0000"}).value();
  EXPECT_TRUE(vip.id.starts_with("cgrp_"));
  // Without an id the name finds the entry, ignoring case. No colour is given, so the default
  // replaces "#ff0000" instead of the old colour being kept.
  auto again = upsert_contact_group(vault, {.name = "vip"}).value();
  EXPECT_EQ(again.id, vip.id);
  EXPECT_EQ(again.color, "#2563eb");  // a whole rewrite
  auto other = upsert_contact_group(vault, {.id = "g2", .name = "Partners"}).value();
  // A given id with a name that another entry holds would replace that entry: refused.
  auto clash = upsert_contact_group(vault, {.id = "g3", .name = "vip"});
  ASSERT_FALSE(clash);
  EXPECT_EQ(list_contact_groups(vault).value().size(), 2u);
  EXPECT_FALSE(upsert_contact_group(vault, {.name = "  "}));
  EXPECT_TRUE(delete_contact_group(vault, other.id).value());
  // Deleting an id that is gone succeeds with false; it is not an error.
  EXPECT_FALSE(delete_contact_group(vault, other.id).value());
}

// Two entries whose names differ only in letter case (one saved under its own id): saving one of
// the names without an id updates the entry of exactly that name and keeps the other.
TEST_F(CatalogsTest, GroupSavedByNameKeepsAnEntryThatDiffersOnlyInCase) {
  auto vault = open_vault();
  auto upper = upsert_contact_group(vault, {.name = "VIP", .color = "#ff0000"}).value();
  auto lower = upsert_contact_group(vault, {.id = "g-lower", .name = "Vip"}).value();
  auto saved = upsert_contact_group(vault, {.name = "Vip", .color = "#00ff00"});
  ASSERT_TRUE(saved) << saved.error();
  // An exact name wins over a match that ignores case: "Vip" picks g-lower although "VIP" was
  // saved first.
  EXPECT_EQ(saved->id, lower.id);
  const auto groups = list_contact_groups(vault).value();
  ASSERT_EQ(groups.size(), 2u);
  for (const auto& group : groups) {
    if (group.id == upper.id) {
      EXPECT_EQ(group.name, "VIP");
      EXPECT_EQ(group.color, "#ff0000");
    } else {
      EXPECT_EQ(group.id, lower.id);
      EXPECT_EQ(group.color, "#00ff00");
    }
  }
}

TEST_F(CatalogsTest, CustomFieldDefinitionsNormaliseScopeTypeAndKey) {
  auto vault = open_vault();
  auto def =
      upsert_custom_field_def(
          vault, {.entity_scope = " PERSON ", .label = " Születési dátum ", .field_type = "Date"})
          .value();
  EXPECT_EQ(def.entity_scope, "person");
  EXPECT_EQ(def.field_type, "date");
  // The letters ü, é and á and the inner space each become one underscore, though the accented
  // letters take two bytes in UTF-8. The outer spaces leave no underscores behind.
  EXPECT_EQ(def.key, "sz_let_si_d_tum");
  EXPECT_TRUE(def.id.starts_with("cf_"));
  auto odd =
      upsert_custom_field_def(vault, {.entity_scope = "x", .label = "A", .field_type = "blob"})
          .value();
  // An unknown scope or type is not refused: "x" falls back to "both" and "blob" to "text".
  EXPECT_EQ(odd.entity_scope, "both");
  EXPECT_EQ(odd.field_type, "text");
  EXPECT_EQ(list_custom_field_defs(vault).value().size(), 2u);
  EXPECT_EQ(upsert_custom_field_def(vault, {.label = " "}).error().message(),
            "Custom field label cannot be empty");
}

TEST_F(CatalogsTest, BulkUpdateEditsListsAndIsAllOrNothing) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "a", .name = "A", .tags = {"VIP", "old"}});
  testing::save_person(vault, {.id = "b", .name = "B"});
  // " a " must find "a", and "zz" matches nobody, so two records count. "vip" adds nothing beside
  // "VIP", and "OLD" removes "old".
  auto done = bulk_update_contacts(vault, {.ids = {" a ", "b", "zz"},
                                           .add_tags = {" new ", "vip"},
                                           .remove_tags = {"OLD"},
                                           .crm_stage = std::string(" lead ")});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->updated, 2u);
  const auto people = list_people_directory(vault).value();
  EXPECT_EQ(testing::find_person(people, "a")->tags, (std::vector<std::string>{"VIP", "new"}));
  EXPECT_EQ(testing::find_person(people, "b")->crm_stage, "lead");

  // The trigger fires on UPDATE, so this relies on a person save updating the row that is already
  // there.
  exec(vault,
       "CREATE TRIGGER refuse_b BEFORE UPDATE ON contacts WHEN NEW.id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_FALSE(bulk_update_contacts(vault, {.ids = {"a", "b"}, .add_tags = {"x"}}));
  // Tag "x" must be missing from "a" as well, whichever of the two people was written first.
  EXPECT_EQ(query_text(vault, "SELECT tags_json FROM contacts WHERE id='a'"), R"(["VIP","new"])");
}

TEST_F(CatalogsTest, AutomationStepsChangeOneContactAndKeepAnExistingGroup) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p", .name = "Anna"});
  auto acme = testing::save_company(vault, {.name = "Acme"});
  ASSERT_TRUE(
      upsert_contact_group(vault, {.name = "VIP", .color = "#ff0000", .description = "top"}));
  EXPECT_EQ(
      mutate_contact_from_automation(vault, "person", "p", "contact_assign_group", " vip ").value(),
      "Kontakt frissítve (contact_assign_group: vip, 1 rekord).");
  // The step was given " vip ", yet the catalogue entry "VIP" keeps its colour.
  EXPECT_EQ(list_contact_groups(vault).value()[0].color, "#ff0000");
  ASSERT_TRUE(
      mutate_contact_from_automation(vault, "person", "p", "contact_assign_company", "ACME"));
  ASSERT_TRUE(mutate_contact_from_automation(vault, "person", "p", "contact_set_crm_stage", "vip"));
  const auto people = list_people_directory(vault).value();
  // "ACME" finds "Acme" regardless of case, and the person stores the company's id, not the name.
  EXPECT_EQ(testing::find_person(people, "p")->company_id, acme.id);
  EXPECT_EQ(testing::find_person(people, "p")->crm_stage, "vip");
  EXPECT_EQ(testing::find_person(people, "p")->groups, std::vector<std::string>{"vip"});
  // A blank target gives a message as a success value, so an automation does not fail on it.
  EXPECT_EQ(mutate_contact_from_automation(vault, "person", " ", "contact_add_tag", "x").value(),
            "Üres cél vagy érték — kihagyva.");
}

}  // namespace
}  // namespace varmello::vault
