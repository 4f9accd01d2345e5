/*
 * Pins down the id, the owner and the logins of a machine entry with fixed inputs: names with
 * spaces, symbols and a non-ASCII letter, a registry of two accounts and an empty one.
 */
#include "profile/device_entry.h"

#include <gtest/gtest.h>

namespace varmello::profile {
namespace {

TEST(DeviceEntry, IdComesFromTheDeviceNameWithItsFallback) {
  // "  " and "***" become only "_", which trimming removes, so they get the fallback with its
  // hyphen, while "Local Device" keeps an underscore.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Local Device", "dev-local_device"}, {"Anna's MacBook Pro", "dev-anna_s_macbook_pro"},
      {"  ", "dev-local-device"},           {"***", "dev-local-device"},
      {"Gép-1.lan", "dev-g_p-1.lan"},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(device_directory_id(name), id);
  }
}

TEST(DeviceEntry, TheFirstRegistryEntryOwnsTheMachineAndEveryAccountIsALogin) {
  ProfileRegistryDto registry;
  // With the second account active, an owner picked by active_sub instead of list order would fail
  // the owner checks below.
  registry.active_sub = "second";
  registry.profiles.push_back(
      {.sub = "first", .preferred_username = "firstuser", .last_seen_ms = 10});
  registry.profiles.push_back(
      {.sub = "second", .name = "Second", .email = "s@example.org", .last_seen_ms = 20});

  auto device = this_machine_device_entry(registry, "Office PC", "peer-1", 1234);
  EXPECT_EQ(device.id, "dev-office_pc");
  EXPECT_EQ(device.device_name, "Office PC");
  EXPECT_EQ(device.custom_name, "");
  EXPECT_EQ(device.color, "#1d6fe0");
  EXPECT_EQ(device.os, build_os_text());
  EXPECT_TRUE(device.os.starts_with("linux "));
  EXPECT_EQ(device.peer_id, "peer-1");
  EXPECT_EQ(device.owner_sub, "first");
  EXPECT_EQ(device.owner_name, "firstuser");
  EXPECT_EQ(device.owner_email, "");
  EXPECT_EQ(device.last_seen_ms, 1234u);
  EXPECT_EQ(device.updated_at_ms, 0u);
  EXPECT_TRUE(device.allowed_contact_ids.empty());
  // The login times 10 and 20 come from the registry entries; now_ms (1234) goes only to the
  // device itself.
  const std::vector<vault::DeviceLoginRecordDto> logins = {
      {"first", "firstuser", "", 10, true}, {"second", "Second", "s@example.org", 20, false}};
  EXPECT_EQ(device.logged_in_users, logins);
}

TEST(DeviceEntry, AnEmptyRegistryGivesAnEntryWithoutOwner) {
  auto device = this_machine_device_entry({}, "Local Device", "", 5);
  EXPECT_EQ(device.owner_sub, "");
  EXPECT_TRUE(device.logged_in_users.empty());
}

}  // namespace
}  // namespace varmello::profile
