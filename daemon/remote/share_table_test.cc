#include "daemon/remote/share_table.h"

#include <gtest/gtest.h>

namespace varmello::daemon {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000'000;

RemoteShareSessionDto session_at(std::string code, std::uint64_t created) {
  return {.code = std::move(code),
          .status = "waiting",
          .created_at_ms = created,
          .expires_at_ms = created + kShareLifetimeMs};
}

TEST(ShareTableTest, CodesHaveTwelveDigitsInThreeGroups) {
  for (int i = 0; i < 50; ++i) {
    const std::string code = generate_12_digit_code();
    ASSERT_EQ(code.size(), 14u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code[9], '-');
  }
  EXPECT_EQ(remote_invite_token("ab", "0000-0000-0042"), "qv-rem:ab:000000000042");
  EXPECT_EQ(remote_invite_token("", "0000-0000-0042"), "");
}

TEST(ShareTableTest, ASessionExpiresTenMinutesAfterItWasMade) {
  ShareTable table;
  insert_share_session(table, session_at("1111-2222-3333", kStart), kStart);
  RemoteShareSessionDto joined;
  EXPECT_EQ(join_local_share(table, "1111-2222-3333", " ", kStart + kShareLifetimeMs - 1, &joined),
            LocalJoin::joined);
  EXPECT_EQ(joined.viewer_name, "Helyi / Saját néző");
  EXPECT_EQ(joined.status, "active");
  EXPECT_EQ(join_local_share(table, "1111-2222-3333", "Bob", kStart + kShareLifetimeMs, nullptr),
            LocalJoin::expired);
  EXPECT_EQ(join_local_share(table, "9999-2222-3333", "Bob", kStart, nullptr),
            LocalJoin::not_found);
  // The expired session stays until the next create drops it.
  insert_share_session(table, session_at("4444-5555-6666", kStart + kShareLifetimeMs),
                       kStart + kShareLifetimeMs);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.contains("4444-5555-6666"));
}

}  // namespace
}  // namespace varmello::daemon
