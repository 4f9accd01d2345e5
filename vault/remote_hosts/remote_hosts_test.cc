#include "vault/remote_hosts/remote_hosts.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class RemoteHostsTest : public testing::VaultTest {};

bool is_six_digits(const std::string& pin) {
  return pin.size() == 6 && pin.find_first_not_of("0123456789") == std::string::npos;
}

// A PIN is a six-digit number: one with a leading zero would read as five digits wherever it
// is taken as a number. One in ten draws of 000000-999999 has one, so 2000 draws show it.
TEST(GeneratePinTest, IsAlwaysSixDigitsWithoutALeadingZero) {
  for (int k = 0; k < 2000; ++k) {
    const std::string pin = generate_pin();
    ASSERT_TRUE(is_six_digits(pin)) << pin;
    ASSERT_NE(pin.front(), '0') << pin;
  }
}

TEST_F(RemoteHostsTest, UpsertGeneratesPinAndKeepsCreationTimeOnReplace) {
  auto vault = open_vault();
  auto host = upsert_remote_host(vault, {.name = "  Office PC "}).value();
  EXPECT_TRUE(testing::has_shape(host.id, "rmt_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(host.name, "Office PC");
  EXPECT_TRUE(is_six_digits(host.access_pin)) << host.access_pin;
  EXPECT_EQ(host.kind, "desktop");
  EXPECT_EQ(upsert_remote_host(vault, {.name = "  "}).error().message(),
            "Host name cannot be empty");

  clock().advance(std::chrono::milliseconds(9));
  auto replaced =
      upsert_remote_host(vault, {.id = host.id, .name = "Home", .access_pin = " 1234 "}).value();
  EXPECT_EQ(replaced.access_pin, "1234");
  auto listed = list_remote_hosts(vault).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Home");
  EXPECT_EQ(listed[0].created_at_ms, testing::kStartMs);
  EXPECT_EQ(listed[0].last_seen_ms, testing::kStartMs + 9);

  auto rotated = rotate_remote_host_pin(vault, host.id).value();
  EXPECT_TRUE(is_six_digits(rotated.access_pin));
  EXPECT_EQ(rotate_remote_host_pin(vault, "rmt_x").error().message(),
            "Remote host rmt_x not found");
  EXPECT_TRUE(delete_remote_host(vault, host.id).value());
  EXPECT_FALSE(delete_remote_host(vault, host.id).value());
}

// Hosts added within one millisecond keep the order they were added in, newest first.
TEST_F(RemoteHostsTest, HostsOfOneMillisecondListNewestAddedFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return upsert_remote_host(vault, {.name = "Host " + std::to_string(k)}).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_remote_hosts(vault).value()), testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
