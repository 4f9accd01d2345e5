/*
 * Checks the device directory's rules: the colour and login helpers directly, and saving, merging
 * and listing through a vault opened by the fixture. Time moves only where a test advances the
 * fixture's clock, so expected stamps can be exact. One test inserts rows with plain SQL, because
 * the public functions would clean such values before storing them.
 */
#include "vault/devices/device_directory.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class DeviceDirectoryTest : public testing::VaultTest {
 protected:
  // Makes a forced edit and returns the stored entry. It uses EXPECT because ASSERT needs a
  // function returning void; after a failure the caller goes on with an empty record.
  DeviceDirectoryDto save(VaultManager& vault, DeviceCustomizationReq request) {
    auto saved = update_device_details(vault, request);
    EXPECT_TRUE(saved) << saved.error();
    return saved.value_or(DeviceDirectoryDto{});
  }
};

TEST_F(DeviceDirectoryTest, ColourRule) {
  // Covers trimming with the case kept, a colour word, one digit too few, a last character that is
  // not hexadecimal, and empty text.
  const std::pair<std::string, std::string> cases[] = {
      {" #A1b2C3 ", "#A1b2C3"}, {"#123456", "#123456"}, {"blue", "#1d6fe0"},
      {"#12345", "#1d6fe0"},    {"#12345g", "#1d6fe0"}, {"", "#1d6fe0"}};
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(sanitize_device_color(input), expected);
  }
}

TEST_F(DeviceDirectoryTest, SaveCreatesFindsByNameIgnoringCaseAndOverwritesDetails) {
  auto vault = open_vault();
  EXPECT_TRUE(list_devices(vault).value().empty());
  // A blank id and an unknown name create an entry: the id is generated, the name trimmed and the
  // colour word replaced by the default.
  auto created = save(vault, {.id = "",
                              .device_name = " Laptop ",
                              .custom_name = "Mine",
                              .color = "blue",
                              .notes = "n1",
                              .allowed_contact_ids = {"c1"}});
  // "dev_" has four characters, so substr(4) is the generated part. The prefix test runs first,
  // because substr would throw on a shorter id.
  EXPECT_TRUE(created.id.starts_with("dev_") &&
              testing::has_shape(created.id.substr(4), "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"))
      << created.id;
  EXPECT_EQ(created.device_name, "Laptop");
  EXPECT_EQ(created.color, "#1d6fe0");

  // Moves the clock so that the stamp of the edit can be told from that of the creation.
  clock().advance(std::chrono::milliseconds(5));
  // Without an id the entry is found by name, and the new spelling of the name replaces the old
  // one.
  auto edited = save(vault, {.id = "", .device_name = "LAPTOP", .color = " #00ff00 "});
  EXPECT_EQ(edited.id, created.id);
  EXPECT_EQ(edited.device_name, "LAPTOP");
  EXPECT_EQ(edited.custom_name, "");  // empty values overwrite
  EXPECT_EQ(edited.notes, "");
  EXPECT_TRUE(edited.allowed_contact_ids.empty());
  EXPECT_EQ(edited.color, "#00ff00");
  EXPECT_EQ(edited.updated_at_ms, testing::kStartMs + 5);

  // A blank name with the id keeps the stored name.
  auto by_id = save(vault, {.id = created.id, .device_name = "  ", .notes = "kept name"});
  EXPECT_EQ(by_id.device_name, "LAPTOP");
  EXPECT_EQ(by_id.notes, "kept name");

  // Neither id nor name is known here, so a second entry is created and the given id is kept
  // instead of a generated one.
  auto other = save(vault, {.id = "dev_fixed", .device_name = "Desk"});
  EXPECT_EQ(other.id, "dev_fixed");
  auto all = list_devices(vault).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].device_name, "Desk");  // same last-seen time: by name
  EXPECT_EQ(all[1].device_name, "LAPTOP");
  // The record returned by a save equals the row read back, field by field.
  EXPECT_EQ(all[1], by_id);

  // Blanks count as missing, so the request names no machine at all.
  auto refused = update_device_details(vault, {.id = " ", .device_name = " "});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Device id or device_name is required");
}

TEST_F(DeviceDirectoryTest, LoginMergeKeepsOnePerSubjectNewestFirst) {
  // " b " and "b" are one subject. The incoming time 7 beats 5 and brings the e-mail, its blank
  // name leaves "Bee", and the owner flag already set to true survives the later false. The blank
  // subject is dropped although its time 99 is the newest.
  auto merged = merge_device_logins(
      {{.user_sub = " b ", .user_name = "Bee", .last_seen_ms = 5, .is_owner = true},
       {.user_sub = "  ", .last_seen_ms = 99}},
      {{.user_sub = "b",
        .user_name = " ",
        .user_email = "b@x",
        .last_seen_ms = 7,
        .is_owner = false},
       {.user_sub = "a", .last_seen_ms = 7},
       {.user_sub = "c", .last_seen_ms = 1}});
  ASSERT_EQ(merged.size(), 3u);
  // "a" and "b" share the time 7, so the subject decides; "c" with time 1 comes last.
  EXPECT_EQ(merged[0].user_sub, "a");
  EXPECT_EQ(merged[1].user_sub, "b");
  EXPECT_EQ(merged[1].user_name, "Bee");
  EXPECT_EQ(merged[1].user_email, "b@x");
  EXPECT_EQ(merged[1].last_seen_ms, 7u);
  EXPECT_EQ(merged[1].is_owner, true);
  EXPECT_EQ(merged[2].user_sub, "c");
}

TEST_F(DeviceDirectoryTest, UnforcedUpsertWinsOnlyWithANewerVersion) {
  auto vault = open_vault();
  // The entry is new, so its stamp 100 is stored as given and the next two records are measured
  // against it.
  auto first = upsert_device(vault, {.id = "d1",
                                     .device_name = "Box",
                                     .custom_name = "Old",
                                     .owner_sub = "owner-1",
                                     .updated_at_ms = 100});
  ASSERT_TRUE(first) << first.error();
  auto older = upsert_device(vault, {.id = "d1",
                                     .device_name = "Box",
                                     .custom_name = "Stale",
                                     .owner_sub = "owner-2",
                                     .updated_at_ms = 50});
  // A record that loses is no error; the call returns the entry as it stays stored.
  ASSERT_TRUE(older);
  EXPECT_EQ(older->custom_name, "Old");
  // The owner subject would stay even if this record were newer, since it is filled only while
  // blank.
  EXPECT_EQ(older->owner_sub, "owner-1");
  // 200 is above the stored 100, so both the new custom name and the new stamp are taken.
  auto newer = upsert_device(
      vault, {.id = "d1", .device_name = "Box", .custom_name = "New", .updated_at_ms = 200});
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->custom_name, "New");
  EXPECT_EQ(newer->updated_at_ms, 200u);
  // Fields are written in the order of the record's declaration; the first 40 characters end
  // inside the key "custom_name".
  EXPECT_EQ(base::json::to_json(*newer).substr(0, 40),
            R"({"id":"d1","device_name":"Box","custom_n)");
}

TEST_F(DeviceDirectoryTest, ListingOrderAndDamagedRows) {
  auto vault = open_vault();
  // Each row tests one reading rule: broken login JSON falls back to an empty list, a colour word
  // to the default, and a text in the time column, which has no such fallback, costs the row its
  // place in the list.
  exec(vault,
       "INSERT INTO devices (id, device_name, logged_in_users_json, last_seen_ms, color) VALUES "
       "('a', 'alpha', '[{oops', 10, 'blue'), ('b', 'Beta', '[]', 10, '#ABCDEF'), "
       "('c', 'gamma', '[]', 'soon', ''), ('d', 'delta', '[]', 20, '');");
  auto listed = list_devices(vault);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> ids;
  for (const auto& device : *listed) ids.push_back(device.id);
  // Newest first, equal times by name byte by byte (capitals first); the row whose time is text
  // is left out, the others still listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "b", "a"}));
  EXPECT_TRUE((*listed)[2].logged_in_users.empty()) << "unreadable logins read as none";
  EXPECT_EQ((*listed)[2].color, "#1d6fe0");
  // A valid colour passes through with its capitals kept.
  EXPECT_EQ((*listed)[1].color, "#ABCDEF");
}

TEST_F(DeviceDirectoryTest, MergeRulesOfThePresenceWriters) {
  auto vault = open_vault();
  // Stores the user's own details first, so that the report below has something it must not
  // overwrite.
  ASSERT_TRUE(update_device_details(vault, {.id = "m1",
                                            .device_name = "Desk",
                                            .custom_name = "Front",
                                            .notes = "keep",
                                            .allowed_contact_ids = {"c1"}}));
  // A presence report (version 0) refreshes the machine's own facts, never the user's details.
  auto seen = upsert_device(vault, {.id = "",
                                    .device_name = "DESK",
                                    .custom_name = "Other",
                                    .os = "linux",
                                    .peer_id = "peer-1",
                                    .owner_email = "a@example.com",
                                    .notes = "",
                                    .updated_at_ms = 0});
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->id, "m1");
  // The name is taken although the report loses by time; the custom name is not.
  EXPECT_EQ(seen->device_name, "DESK");
  EXPECT_EQ(seen->custom_name, "Front");
  EXPECT_EQ(seen->notes, "keep");
  EXPECT_EQ(seen->os, "linux");
  // The owner e-mail was blank until now, so even a losing record may fill it.
  EXPECT_EQ(seen->owner_email, "a@example.com");
  // A set owner e-mail stays, even against a forced edit; an empty list clears the contacts.
  auto edited = update_device_details(vault, {.id = "m1", .device_name = "Desk"});
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->owner_email, "a@example.com");
  // An edit request has no peer id field, and the resulting blank does not erase the stored one.
  EXPECT_EQ(edited->peer_id, "peer-1");
  EXPECT_TRUE(edited->allowed_contact_ids.empty());
  EXPECT_EQ(edited->notes, "");
  EXPECT_EQ(upsert_device(vault, {.id = " ", .device_name = "  "}).error().message(),
            "Device id or device_name is required");
}

// A copy from a machine whose clock runs years ahead (or stamps the largest value) never takes
// over an entry that is here, never blocks the later edits of other machines, and never sorts a
// machine above all others by a last-seen time to come.
TEST_F(DeviceDirectoryTest, RecordsDatedFarAheadNeverWinByTime) {
  for (const auto& [label, stamp] : testing::kFarAheadStamps) {
    SCOPED_TRACE(label);
    auto vault = open_vault();
    // Empties the table so that each stamp starts without the entries of the round before.
    exec(vault, "DELETE FROM devices");
    save(vault, {.id = "d1", .device_name = "Box", .custom_name = "mine"});
    clock().advance(std::chrono::milliseconds(5));
    // This stamp is larger than the stored one and would win by plain comparison; being too far
    // ahead, it must lose.
    auto ahead = upsert_device(vault, {.id = "d1",
                                       .device_name = "Box",
                                       .custom_name = "from ahead",
                                       .last_seen_ms = stamp,
                                       .updated_at_ms = stamp});
    ASSERT_TRUE(ahead) << ahead.error();
    EXPECT_EQ(ahead->custom_name, "mine");
    // A bound of one year is enough to show that neither far-off stamp was stored.
    EXPECT_LT(ahead->updated_at_ms, testing::kStartMs + testing::kYearMs);
    EXPECT_LT(ahead->last_seen_ms, testing::kStartMs + testing::kYearMs);

    // A machine new here is taken in, stamped with this machine's time.
    auto fresh = upsert_device(vault, {.id = "d2",
                                       .device_name = "Other",
                                       .custom_name = "from ahead",
                                       .last_seen_ms = stamp,
                                       .updated_at_ms = stamp});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->custom_name, "from ahead");
    // For a new entry both times are replaced by this machine's now, so later edits can still win.
    EXPECT_EQ(fresh->updated_at_ms, clock().now_ms());
    EXPECT_EQ(fresh->last_seen_ms, clock().now_ms());

    // An edit made here, then a genuinely later edit from another machine, both still win.
    clock().advance(std::chrono::milliseconds(5));
    save(vault, {.id = "d2", .device_name = "Other", .custom_name = "edited here"});
    EXPECT_EQ(upsert_device(vault, {.id = "d2",
                                    .device_name = "Other",
                                    .custom_name = "from ahead",
                                    .updated_at_ms = stamp})
                  ->custom_name,
              "edited here");
    // Ten milliseconds ahead is newer than the stored stamp yet within the tolerated clock
    // difference, so this record wins.
    auto later = upsert_device(vault, {.id = "d2",
                                       .device_name = "Other",
                                       .custom_name = "later there",
                                       .updated_at_ms = clock().now_ms() + 10});
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->custom_name, "later there");
  }
}

}  // namespace
}  // namespace varmello::vault
