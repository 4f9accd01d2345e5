/*
 * Exercises the role store through a vault that the shared fixture opens, mixing calls of the
 * store's functions with raw SQL, so that returned records and stored rows are both checked. A
 * freshly opened vault has an empty role table; the built-in roles appear with the first role
 * call, so tests that damage or count them make such a call first. Time comes from the fixture's
 * clock, which is moved by hand and lets stamps be compared exactly. Triggers that raise an abort
 * play the part of a storage failure in the middle of an operation.
 */
#include "vault/roles/role_store.h"

#include <gtest/gtest.h>

#include <regex>

#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class RoleStoreTest : public testing::VaultTest {};

// Keeps the order of the listing, so one comparison with a literal vector checks both which roles
// exist and how they are sorted.
std::vector<std::string> ids(const std::vector<RoleDefinitionDto>& roles) {
  std::vector<std::string> out;
  for (const auto& role : roles) out.push_back(role.id);
  return out;
}

TEST_F(RoleStoreTest, SeedsFiveBuiltInRolesOrderedByName) {
  auto vault = open_vault();
  auto roles = list_roles(vault);
  ASSERT_TRUE(roles) << roles.error();
  // The five roles share one creation time, so the name alone decides here; the ids come out
  // unsorted because they take no part in the order.
  EXPECT_EQ(ids(*roles),
            (std::vector<std::string>{"role_ai_agent", "role_supplier_ext", "role_employee_std",
                                      "role_owner_admin", "role_client_view"}));
  const RoleDefinitionDto& employee = (*roles)[2];
  EXPECT_EQ(employee.ai_daily_token_limit, 100000u);
  EXPECT_EQ(employee.channel_perms, (RoleChannelPermsDto{true, true, true, false, false}));
  EXPECT_EQ(employee.created_at_ms, testing::kStartMs);
  // Compares the stored text itself, so the key order and the lack of spaces are checked along
  // with the values.
  EXPECT_EQ(query_text(vault,
                       "SELECT channel_perms_json FROM role_definitions WHERE "
                       "id='role_supplier_ext'"),
            R"({"read":true,"draft":true,"reply":false,"edit":false,"delete":false})");
  // Seeding happens once; deleting everything brings the roles back with new times.
  ASSERT_TRUE(list_roles(vault));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM role_definitions"), 5);
  // Seeding goes by the row count and not by a remembered flag, so a table emptied behind the
  // store's back is filled again.
  exec(vault, "DELETE FROM role_definitions");
  clock().advance(std::chrono::milliseconds(5));
  auto again = list_roles(vault);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 5u);
  EXPECT_EQ(again->front().created_at_ms, testing::kStartMs + 5);
}

TEST_F(RoleStoreTest, UpsertCreatesReplacesAndKeepsCreationTime) {
  auto vault = open_vault();
  EXPECT_EQ(upsert_role(vault, std::nullopt, {.name = "  "}).error().message(),
            "Role name cannot be empty");
  // The refused call still leaves five rows: seeding does not depend on the request being valid
  // and is not undone by its failure.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM role_definitions"), 5);

  // The blank id counts as none and yields a generated one, while the spaces around the name and
  // the color are trimmed before storing.
  auto created = upsert_role(vault, std::string("   "), {.name = " Ops ", .color = " #112233 "});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::regex_match(created->id, std::regex("role_[0-9a-f]{32}")));
  EXPECT_EQ(created->name, "Ops");
  EXPECT_EQ(created->color, "#112233");
  EXPECT_EQ(created->subject_type, "employee");
  EXPECT_EQ(created->machine_access_level, "read_all");
  EXPECT_EQ(created->storage_scope_kind, "specific_drives");

  clock().advance(std::chrono::milliseconds(7));
  // The second request leaves out the color, so "#112233" gives way to the default "#2563EB":
  // fields missing from a request are reset, not carried over from the stored role.
  auto replaced = upsert_role(vault, created->id, {.name = "Ops2", .storage_actions = {"read"}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->created_at_ms, created->created_at_ms);
  EXPECT_EQ(replaced->updated_at_ms, created->updated_at_ms + 7);
  EXPECT_EQ(replaced->color, "#2563EB");
  EXPECT_EQ(replaced->storage_actions, std::vector<std::string>{"read"});
}

TEST_F(RoleStoreTest, AssignmentsAndDeletion) {
  auto vault = open_vault();
  auto assignment = upsert_role_assignment(
      vault, {.role_id = " ghost ", .subject_id = " anna ", .machine_ids = {" pc-1"}});
  ASSERT_TRUE(assignment) << assignment.error();
  EXPECT_TRUE(std::regex_match(assignment->id, std::regex("asgn_[0-9a-f]{32}")));
  EXPECT_EQ(assignment->role_id, "ghost");
  // Role and subject ids are trimmed, but the entries of the machine list are stored as given,
  // leading space included.
  EXPECT_EQ(assignment->machine_ids, std::vector<std::string>{" pc-1"});
  clock().advance(std::chrono::milliseconds(3));
  auto replaced = upsert_role_assignment(
      vault, {.id = assignment->id, .role_id = "ghost", .subject_id = "bob"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->created_at_ms, assignment->created_at_ms);
  EXPECT_EQ(replaced->subject_id, "bob");

  // Deleting an unknown role still removes the assignments that name it.
  EXPECT_EQ(delete_role(vault, "ghost").value(), false);
  EXPECT_TRUE(list_role_assignments(vault).value().empty());
  EXPECT_EQ(delete_role_assignment(vault, "nope").value(), false);
  ASSERT_TRUE(list_roles(vault));
  EXPECT_EQ(delete_role(vault, "role_client_view").value(), true);
  // The call itself succeeds; it is the optional inside the result that is empty.
  EXPECT_FALSE(get_role(vault, "role_client_view").value());
  // Lookup compares the id exactly, so a leading space is enough to miss an existing role.
  EXPECT_FALSE(get_role(vault, " role_owner_admin").value());
}

// A failure part-way leaves nothing half done: the seeding stores all five roles or none (so the
// next listing seeds them all), and a role goes only together with its assignments.
TEST_F(RoleStoreTest, AFailurePartWayChangesNothing) {
  auto vault = open_vault();
  // Refuses just one of the five ids, so rows inserted before it have to be rolled back for the
  // count below to be 0.
  exec(vault,
       "CREATE TRIGGER refuse_seed BEFORE INSERT ON role_definitions WHEN "
       "NEW.id='role_owner_admin' BEGIN SELECT RAISE(ABORT, 'seed refused'); END;");
  EXPECT_FALSE(list_roles(vault));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM role_definitions"), 0);
  exec(vault, "DROP TRIGGER refuse_seed");
  ASSERT_EQ(list_roles(vault).value().size(), 5u);

  // The trigger created next fires once per deleted row, so without this assignment the delete
  // would meet no failure at all.
  ASSERT_TRUE(upsert_role_assignment(vault, {.role_id = "role_client_view", .subject_id = "anna"}));
  exec(vault,
       "CREATE TRIGGER refuse_revoke BEFORE DELETE ON role_assignments BEGIN "
       "SELECT RAISE(ABORT, 'revoke refused'); END;");
  EXPECT_FALSE(delete_role(vault, "role_client_view"));
  EXPECT_TRUE(get_role(vault, "role_client_view").value());
  EXPECT_EQ(list_role_assignments(vault).value().size(), 1u);
  exec(vault, "DROP TRIGGER refuse_revoke");
  EXPECT_EQ(delete_role(vault, "role_client_view").value(), true);
  EXPECT_TRUE(list_role_assignments(vault).value().empty());
}

TEST_F(RoleStoreTest, DamagedColumnsReadLeniently) {
  auto vault = open_vault();
  ASSERT_TRUE(list_roles(vault));
  // Three kinds of damage in one row: well-formed JSON with elements of the wrong type, text that
  // is not JSON, and a negative number for an unsigned field. Each falls back on its own without
  // failing the read.
  exec(vault,
       "UPDATE role_definitions SET storage_targets_json='[1,2]', channel_perms_json='nope', "
       "ai_daily_token_limit=-5 WHERE id='role_owner_admin';"
       "UPDATE role_definitions SET channel_perms_json='{}' WHERE id='role_client_view';");
  auto owner = get_role(vault, "role_owner_admin").value();
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner->storage_targets.empty());
  EXPECT_EQ(owner->channel_perms, kNoChannelPerms);
  EXPECT_EQ(owner->ai_daily_token_limit, 0u);
  // An empty object is readable JSON, so the missing keys take the record's defaults; only
  // unreadable text gives kNoChannelPerms.
  EXPECT_EQ(get_role(vault, "role_client_view").value()->channel_perms, RoleChannelPermsDto{});
  // An integer column holding text fails the whole listing.
  exec(vault, "UPDATE role_definitions SET ai_model_allowed='yes' WHERE id='role_ai_agent'");
  EXPECT_FALSE(list_roles(vault));
}

// Rows that share their time stamps keep the order they were made in: roles of one name oldest
// first (the list is oldest first), assignments newest first.
TEST_F(RoleStoreTest, RowsOfOneMillisecondKeepTheOrderTheyWereMadeIn) {
  auto vault = open_vault();
  const auto roles = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int) {
    return upsert_role(vault, std::nullopt, {.name = "Ops"}).value().id;
  });
  const auto all_roles = list_roles(vault).value();
  std::vector<std::string> listed_roles;
  // The first upsert also seeded the built-in roles, which have to be left out before the order is
  // compared.
  for (const auto& role : all_roles) {
    if (role.name == "Ops") listed_roles.push_back(role.id);
  }
  EXPECT_EQ(listed_roles, roles);

  const auto assignments = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return upsert_role_assignment(vault, {.role_id = roles[0], .subject_id = std::to_string(k)})
        .value()
        .id;
  });
  EXPECT_EQ(testing::ids_of(list_role_assignments(vault).value()),
            testing::newest_made_first(assignments));
}

}  // namespace
}  // namespace varmello::vault
