/*
 * Checks the folding of machine names and the visibility rule with tables of cases. Each room is
 * judged twice, once for a user with all identity fields filled in and once for an identity with
 * every field empty. The second run shows that blank fields match neither a blank creator nor a
 * member.
 */
#include "daemon/chat/channel_visibility.h"

#include <gtest/gtest.h>

#include "base/json_value.h"

namespace varmello::daemon {
namespace {

// A parse failure is reported with the text that caused it, but the test goes on with whatever
// value holds.
base::json::Value json_value(std::string_view text) {
  base::json::Value value;
  EXPECT_TRUE(base::json::Value::parse(text, value)) << text;
  return value;
}

TEST(MachineKeyTest, FoldsNameVariants) {
  // Covers the trimming, the single suffix removed ("a.lan.local" keeps ".lan"), tabs and repeated
  // spaces, and names that fold to nothing.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Studio-PC.local ", "studio-pc"},
      {"box.localdomain", "box"},
      {"a.lan.local", "a.lan"},
      {"my   big\tbox", "my big box"},
      {".home", ""},
      {"   ", ""},
  };
  for (const auto& [name, key] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(normalize_machine_key(name), key);
  }
}

TEST(ChannelVisibilityTest, PrivateRoomsShowOnlyToCreatorsAndMembers) {
  const LocalTalkIdentity me{.display_name = "Anna Kiss",
                             .quendrial_id = "sub-1",
                             .email = "anna@example.hu",
                             .device_id = "node-a",
                             .device_name = "Studio"};
  // Every field is empty, so this identity yields no candidates and sees a private room only when
  // the room names nobody.
  const LocalTalkIdentity nobody{};
  struct Case {
    std::string name;
    vault::TalkChannelDto channel;
    bool for_me;
    bool for_nobody;
  };
  // Leaves target_type and both creator fields as a new record has them; the cases that need
  // others set them afterwards.
  auto room = [](std::string visibility, std::vector<std::string> participants,
                 std::string meta = "{}") {
    vault::TalkChannelDto channel;
    channel.visibility = std::move(visibility);
    channel.participants = std::move(participants);
    channel.target_meta = json_value(meta);
    return channel;
  };
  std::vector<Case> cases = {
      {"public", room("public", {"Bela"}), true, true},
      {"private without members", room("private", {}, R"({"member_ids":[]})"), true, true},
      {"meta says private", room("public", {"Bela"}, R"({"visibility":"PRIVATE"})"), false, false},
      {"member by e-mail", room(" private ", {"ANNA@example.hu "}), true, false},
      {"member by e-mail local part", room("private", {"anna"}), true, false},
      {"member by machine", room("private", {"studio.lan"}), true, false},
      {"stranger", room("private", {"Bela"}), false, false},
      {"numbers only", room("private", {}, R"({"member_ids":[1,2]})"), false, false},
  };
  vault::TalkChannelDto mine = room("private", {"Bela"});
  // The only participant is a stranger, so the room can be shown only through the creator test,
  // which ignores the spaces and the capitals.
  mine.created_by_sub = " SUB-1 ";
  cases.push_back({"creator by account", mine, true, false});
  vault::TalkChannelDto made_here = room("private", {"Bela"});
  // Matches the device "Studio" by machine key, again with no help from the participants.
  made_here.created_by_device = "studio.local";
  cases.push_back({"creator by machine", made_here, true, false});
  vault::TalkChannelDto direct = room("private", {"Bela"});
  // With the capital letter this is not the type "room", so the room is shown to both identities
  // although it is private and names someone else.
  direct.target_type = "Room";
  cases.push_back({"not a room", direct, true, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(can_identity_view_channel(c.channel, me), c.for_me);
    EXPECT_EQ(can_identity_view_channel(c.channel, nobody), c.for_nobody);
  }
}

}  // namespace
}  // namespace varmello::daemon
