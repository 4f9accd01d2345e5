/*
 * Checks the two cloud merges with records built in memory, without a vault or a network. The
 * channel tests vary the update times to show which copy wins and in what order the result comes;
 * the message test covers the local copy's precedence and the cap.
 */
#include "chat/merge_steps.h"

#include <gtest/gtest.h>

namespace varmello::chat {
namespace {

vault::TalkChannelDto channel(std::string id, std::uint64_t updated, std::string name) {
  vault::TalkChannelDto record;
  record.id = std::move(id);
  record.name = std::move(name);
  record.updated_at_ms = updated;
  return record;
}

vault::TalkMessageDto message(std::string id, std::uint64_t created, std::string body = "") {
  vault::TalkMessageDto record;
  record.id = std::move(id);
  record.created_at_ms = created;
  record.body = std::move(body);
  return record;
}

// A fixed present, passed in as now_ms, keeps the results independent of the machine's clock.
constexpr std::uint64_t kNow = 1'800'000'000'000;

TEST(MergeStepsTest, LocalChannelWinsWhenAsNewOrNewer) {
  struct Case {
    std::uint64_t local_time;
    std::string expected;
  };
  for (const auto& [local_time, expected] :
       {Case{10, "local"}, Case{11, "local"}, Case{9, "cloud"}}) {
    SCOPED_TRACE(local_time);
    // The channel with the id " " must vanish, which is why one channel is expected and not two.
    auto merged = merge_talk_channels_for_cloud({channel("c", 10, "cloud"), channel(" ", 1, "x")},
                                                {channel("c", local_time, "local")}, kNow);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].name, expected);
  }
  auto ordered = merge_talk_channels_for_cloud({channel("a", 1, "a")},
                                               {channel("b", 5, "b"), channel("c", 3, "c")}, kNow);
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].id, "b");
  EXPECT_EQ(ordered[2].id, "a");
}

// The cloud copy's room written by a machine whose clock ran far ahead (or that stamps the
// largest value) gives way to this machine's copy, which would otherwise never reach the cloud
// copy again; one from a clock within the drift keeps its later time and wins.
TEST(MergeStepsTest, ACloudRoomDatedFarAheadGivesWayToTheLocalCopy) {
  struct Case {
    std::uint64_t cloud_time;
    std::string expected;
  };
  // The first two cases stand one minute either side of an hour ahead of kNow, so they fail if the
  // allowed drift moves past either of them. The last is the largest 64-bit value, where adding to
  // the cloud's time would wrap around.
  const Case cases[] = {
      {kNow + 59 * 60'000, "cloud"},
      {kNow + 61 * 60'000, "local"},
      {4'102'444'800'000, "local"},
      {~std::uint64_t{0}, "local"},
  };
  for (const auto& [cloud_time, expected] : cases) {
    SCOPED_TRACE(cloud_time);
    // "other" has no local copy, so it stays however far ahead it is dated; only a channel with a
    // local rival can be replaced.
    auto merged = merge_talk_channels_for_cloud(
        {channel("c", cloud_time, "cloud"), channel("other", cloud_time, "elsewhere")},
        {channel("c", kNow - 1000, "local")}, kNow);
    ASSERT_EQ(merged.size(), 2u);
    // The position of "c" depends on the winner: with the cloud's copy both times are equal and
    // "c" comes first by id, with the local copy the later-dated "other" leads.
    const auto& room = merged[0].id == "c" ? merged[0] : merged[1];
    EXPECT_EQ(room.name, expected);
  }
}

TEST(MergeStepsTest, MessagesKeepTheLocalCopyAndTheMostRecent) {
  auto merged =
      merge_talk_messages_for_cloud({message("m", 5, "cloud")}, {message("m", 1, "local")}, 400);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].body, "local");

  std::vector<vault::TalkMessageDto> many;
  for (int i = 0; i < 450; ++i) many.push_back(message("m" + std::to_string(1000 + i), 100 + i));
  // Now 451 messages, two of them created at 100. The cap drops 51, namely "a_tie" and those
  // created at 100 to 149, so the list runs from 150 to 549.
  many.push_back(message("a_tie", 100));
  auto capped = merge_talk_messages_for_cloud(many, {}, 400);
  ASSERT_EQ(capped.size(), 400u);
  EXPECT_EQ(capped.front().created_at_ms, 150u);
  EXPECT_EQ(capped.back().created_at_ms, 549u);
}

}  // namespace
}  // namespace varmello::chat
