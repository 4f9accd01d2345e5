/*
 * Exercises the activity view end to end against a vault opened for each test. The tests save
 * people, roles and devices through the stores, or insert rows by SQL where exact timestamps
 * matter, then call get_contact_activity and check the lists, their limits and the badges. Merged
 * profiles recur throughout: data filed under "p2" has to surface in the view of "p1". One test
 * calls the interaction list directly, because its limit is larger than the view tests would
 * reach.
 */
#include "vault/contacts/activity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "vault/contacts/contacts_test_support.h"
#include "vault/roles/role_store.h"

namespace varmello::vault {
namespace {

class ActivityTest : public testing::VaultTest {};

// Flattens the badges to "app=count" strings in view order, so one comparison checks ids, counts
// and order together.
std::vector<std::string> badges(const ContactActivityDto& view) {
  std::vector<std::string> out;
  for (const auto& badge : view.touched_apps)
    out.push_back(badge.app_id + "=" + std::to_string(badge.count));
  return out;
}

TEST_F(ActivityTest, GathersEveryModuleThatMentionsThePersonWithCapsAndBadges) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p1", .name = "Zsófia Kertész", .email = "zsofi@example.hu"});
  testing::save_person(
      vault, {.id = "p2", .name = "Old Zsofi", .email = "old@example.hu", .merged_into_id = "p1"});
  std::string sql;
  // Fifty rows exceed the limit of 20 notes. Every note mentions the person, in different letter
  // case from the saved e-mail, and each has its own timestamp, so the newest is n49.
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    sql += "INSERT INTO notes (id, title, body, created_at_ms, updated_at_ms) VALUES ('n" + n +
           "', 'Call', 'ring ZSOFI@example.hu " + n + "', 1, " + std::to_string(100 + i) + ");";
    // Only odd rows name the merged profile's old address, so 25 of the 50 messages match; that is
    // below the conversation limit, and the count tests matching alone.
    sql += "INSERT INTO talk_messages (id, channel_id, sender, body, created_at_ms) VALUES ('t" +
           n + "', 'ch', 'bob', 'hello " + std::string(i % 2 ? "old@example.hu" : "nobody") +
           "', " + std::to_string(1000 + i) + ");";
  }
  sql +=
      "INSERT INTO talk_channels (id, name, created_at_ms, updated_at_ms) VALUES ('ch', 'General', "
      "1, 1);";
  // revoked is stored as 2 to check that a non-zero value other than 1 still reads as true.
  sql +=
      "INSERT INTO share_links (id, slug, target_uri, target_name, public_url, created_by, "
      "revoked, "
      "created_at_ms) VALUES ('s1', 's', 'file:///x', 'Report', 'http://x', 'zsofi@example.hu', 2, "
      "5);";
  // The owner e-mail has spaces around it and other letter case, and the client name matches too.
  // One row must result, with the owner hint winning.
  sql +=
      "INSERT INTO projects (id, name, status, owner_email, client_name, created_at_ms, "
      "updated_at_ms) "
      "VALUES ('pr1', 'Launch', 'active', ' ZSOFI@example.hu ', 'Zsófia Kertész', 1, 9);";
  // Points at a project that does not exist. The task must still be listed, with the project id
  // "gone" standing in for the name.
  sql +=
      "INSERT INTO project_tasks (id, project_id, title, assignee, created_at_ms, updated_at_ms) "
      "VALUES ('tk1', 'gone', 'Write', 'Zsófia Kertész', 1, 8);";
  exec(vault, sql);
  // Both the device and the interaction refer to p2 only, so they reach the view of p1 through the
  // merge alone.
  ASSERT_TRUE(
      upsert_device(vault, {.id = "d1", .device_name = "Laptop", .allowed_contact_ids = {"p2"}}));
  ASSERT_TRUE(add_contact_interaction(vault, {.entity_id = "p2", .subject = "met"}));

  // An empty kind and a padded id check that the arguments are normalised before any lookup.
  const auto view = get_contact_activity(vault, "", " p1 ").value();
  EXPECT_EQ(view.entity_kind, "person");
  EXPECT_EQ(view.entity_id, "p1");
  EXPECT_EQ(view.display_name, "Zsófia Kertész");
  ASSERT_EQ(view.notes.size(), 20u);
  EXPECT_EQ(view.notes[0].id, "n49");  // newest first
  EXPECT_EQ(view.conversations.size(), 25u);
  EXPECT_EQ(view.conversations[0].channel_name, "General");
  ASSERT_EQ(view.share_links.size(), 1u);
  EXPECT_TRUE(view.share_links[0].revoked);
  ASSERT_EQ(view.projects.size(), 2u);
  EXPECT_EQ(view.projects[0].role_hint, "owner");
  EXPECT_EQ(view.projects[1].project_name, "gone");
  EXPECT_EQ(view.devices.size(), 1u);
  EXPECT_EQ(view.interactions.size(), 1u);  // logged against the merged profile
  EXPECT_EQ(view.merged_children.size(), 1u);
  // The note badge reads 20, not 50: counts follow the cut lists. The comparison also fixes the
  // badge order.
  EXPECT_EQ(badges(view), (std::vector<std::string>{"kelvastrope=1", "murrowen=25", "haldervinor=2",
                                                    "wendolary=20", "hub=1"}));

  // No record exists for this id, yet the call succeeds. The padded, capitalised kind is still
  // recognised, and gives the one badge.
  const auto nobody = get_contact_activity(vault, " Agent ", "x").value();
  EXPECT_EQ(nobody.display_name, "");
  EXPECT_EQ(badges(nobody),
            std::vector<std::string>{"thaddrien=1"});  // a one-byte id matches nothing
}

// Guards the order of filtering and cutting. If the limit of 300 were applied before choosing the
// entity, the 310 newer rows of "busy" would push out the single old row of "quiet".
TEST_F(ActivityTest, InteractionsAreTheEntitysOwnNewestEvenBehindOthers) {
  auto vault = open_vault();
  ASSERT_TRUE(add_contact_interaction(vault, {.entity_id = "quiet", .occurred_at_ms = 1}));
  for (int i = 0; i < 310; ++i) {
    ASSERT_TRUE(add_contact_interaction(
        vault, {.entity_id = "busy", .occurred_at_ms = static_cast<std::uint64_t>(100 + i)}));
  }
  EXPECT_EQ(list_contact_interactions(vault, "person", "quiet").value().size(), 1u);
  EXPECT_EQ(list_contact_interactions(vault, "person", "busy").value().size(), 300u);
  // An id of spaces alone counts as missing and is refused with an error.
  auto blank = add_contact_interaction(vault, {.entity_id = "  "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "Entity ID is required");
}

TEST_F(ActivityTest, RoleAssignmentsOfTheEntityCarryTheirRoleAndItsModules) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p1", .name = "Anna Vass", .email = "anna@example.hu"});
  testing::save_person(vault, {.id = "p2", .name = "Anna Old", .merged_into_id = "p1"});
  auto role = upsert_role(vault, "r1",
                          {.name = "Support", .color = "#ff0000",
                           .allowed_modules = {"notes", " ", "chat"}})
                  .value();
  // Shares "notes" with r1, so the merged module list has a repeat to remove.
  ASSERT_TRUE(upsert_role(vault, "r2", {.name = "Extra", .allowed_modules = {"notes", "hub"}}));
  // By id, by a merged profile's id, by e-mail in the label; one naming an undefined role; one
  // of somebody else.
  ASSERT_TRUE(upsert_role_assignment(
      vault, {.role_id = "r1", .subject_id = "p1", .machine_ids = {"m1"}, .notes = "desk"}));
  ASSERT_TRUE(upsert_role_assignment(vault, {.role_id = "r2", .subject_id = "p2"}));
  ASSERT_TRUE(upsert_role_assignment(
      vault, {.role_id = "r1", .subject_id = "x", .subject_label = "ANNA@example.hu"}));
  ASSERT_TRUE(upsert_role_assignment(vault, {.role_id = "gone", .subject_id = "p1"}));
  ASSERT_TRUE(upsert_role_assignment(vault, {.role_id = "r2", .subject_id = "p9"}));

  const auto view = get_contact_activity(vault, "person", "p1").value();
  ASSERT_EQ(view.roles.size(), 3u);
  // A set, because the order of the role summaries is not part of what is tested; two of the three
  // share the name "Support".
  std::set<std::string> names;
  for (const auto& summary : view.roles) names.insert(summary.role_name);
  EXPECT_EQ(names, (std::set<std::string>{"Support", "Extra"}));
  // Found by its notes text, as the assignment ids are not fixed by the test.
  const auto desk = std::find_if(view.roles.begin(), view.roles.end(),
                                 [](const auto& summary) { return summary.notes == "desk"; });
  ASSERT_NE(desk, view.roles.end());
  EXPECT_EQ(desk->role_color, role.color);
  EXPECT_EQ(desk->machine_ids, (std::vector<std::string>{"m1"}));
  EXPECT_EQ(desk->allowed_modules, role.allowed_modules);
  // Of the five assignments, the undefined role and p9's are left out. The blank module is gone as
  // well.
  EXPECT_EQ(view.allowed_programs, (std::vector<std::string>{"chat", "hub", "notes"}));
  EXPECT_EQ(badges(view)[0], "gantrell=3");

  // No person p9 was saved; the id alone is enough to match the assignment.
  const auto other = get_contact_activity(vault, "person", "p9").value();
  EXPECT_EQ(other.roles.size(), 1u);
  EXPECT_EQ(other.allowed_programs, (std::vector<std::string>{"hub", "notes"}));
}

// Rows three to a millisecond keep the order they were written in, newest first, in the cut
// lists of the view: the newest notes, messages and share links that mention the person.
TEST_F(ActivityTest, RowsOfOneMillisecondKeepTheOrderTheyWereWrittenIn) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "p1", .name = "Zsófia Kertész", .email = "zsofi@example.hu"});
  std::string sql =
      "INSERT INTO talk_channels (id, name, created_at_ms, updated_at_ms) VALUES ('ch', 'General', "
      "1, 1);";
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    // Integer division puts three rows on each timestamp: rows 57, 58 and 59 all get 119.
    const std::string at = std::to_string(100 + i / 3);
    sql += "INSERT INTO notes (id, title, body, created_at_ms, updated_at_ms) VALUES ('n" + n +
           "', 'Call', 'ring zsofi@example.hu', 1, " + at + ");";
    sql += "INSERT INTO talk_messages (id, channel_id, sender, body, created_at_ms) VALUES ('t" +
           n + "', 'ch', 'bob', 'zsofi@example.hu " + n + "', " + at + ");";
    sql +=
        "INSERT INTO share_links (id, slug, target_uri, target_name, public_url, created_by, "
        "created_at_ms) VALUES ('s" +
        n + "', 's" + n + "', 'file:///x', 'Report', 'http://x', 'zsofi@example.hu', " + at + ");";
  }
  exec(vault, sql);
  // The newest `count` of the 60 rows: "<prefix>59" down.
  const auto newest = [](std::string_view prefix, std::size_t count) {
    // Expects count to be at most 60; beyond that it would name rows that were never inserted.
    std::vector<std::string> names;
    for (int i = 59; names.size() < count; --i)
      names.push_back(std::string(prefix) + std::to_string(i));
    return names;
  };
  const auto view = get_contact_activity(vault, "person", "p1").value();
  // The cut falls inside a group: rows 39, 40 and 41 share timestamp 113, and only 41 and 40 may
  // stay. An unstable order could keep 39 instead.
  EXPECT_EQ(testing::ids_of(view.notes), newest("n", 20));
  EXPECT_EQ(testing::ids_of(view.share_links), newest("s", 20));
  // Conversations have no id to compare, so the row number at the end of each body identifies
  // them. The limit of 40 keeps row 20 and drops 19 and 18 of the same millisecond.
  std::vector<std::string> previews;
  for (const auto& conversation : view.conversations) previews.push_back(conversation.preview);
  EXPECT_EQ(previews, newest("zsofi@example.hu ", 40));
}

}  // namespace
}  // namespace varmello::vault
