/*
 * Runs the chat stores against a real vault opened for each test, with a clock that moves when the
 * test advances it. The tests go from the JSON form of the records through channels, direct chats,
 * messages and attachments to records replicated from other machines and conversion into projects
 * and tasks. Many write through one call and read back through another, so that they check the
 * stored row and not just the returned record. Where a state cannot be reached through the store's
 * own calls, such as damaged JSON text, SQL writes it directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/clock.h"
#include "base/json.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/chat/channels.h"
#include "vault/chat/conversion.h"
#include "vault/chat/direct_channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using base::json::Value;
using std::chrono::milliseconds;

// The check does not stop the test: a text that fails to parse is reported with its wording, and
// an unfilled value is returned.
Value json_value(std::string_view text) {
  Value value;
  EXPECT_TRUE(Value::parse(text, value)) << text;
  return value;
}

// Adds short ways to make a room and post a message. A failure is reported and an empty record
// returned, so the test goes on without reading a value that is not there; the error is streamed
// only when the check fails.
class ChatStoreTest : public testing::VaultTest {
 protected:
  TalkChannelDto room(VaultManager& vault, std::string name = "Room") {
    CreateTalkChannelReq request;
    request.name = std::move(name);
    auto created = create_talk_channel(vault, std::move(request));
    EXPECT_TRUE(created) << created.error();
    return created.value_or(TalkChannelDto{});
  }
  TalkMessageDto post(VaultManager& vault, const std::string& channel, std::string body,
                      std::string attachment_uri = "") {
    CreateTalkMessageReq request;
    request.sender = "Anna";
    request.body = std::move(body);
    request.attachment_uri = std::move(attachment_uri);
    auto posted = add_talk_message(vault, channel, std::move(request));
    EXPECT_TRUE(posted) << posted.error();
    return posted.value_or(TalkMessageDto{});
  }
  // `message` as another machine would send a new one in its room, with `id` made at `at_ms`.
  static TalkMessageDto sent_later(TalkMessageDto message, std::string id, std::uint64_t at_ms) {
    message.id = std::move(id);
    message.created_at_ms = at_ms;
    return message;
  }
};

// The first text holds the required keys and none of the optional ones, so what the record shows
// for those comes from its initial values. The metadata stays null here, unlike in a record read
// from a row.
TEST_F(ChatStoreTest, RecordsReadTheirDefaultsAndRefuseMissingKeys) {
  auto channel = base::json::read_json<TalkChannelDto>(
      R"({"id":"c","name":"n","topic":"","kind":"channel","project_id":"","linked_folder_uri":"",
          "participants":[],"meeting_notes":"","whiteboard_strokes":[],"created_at_ms":1,
          "updated_at_ms":2})");
  ASSERT_TRUE(channel) << channel.error().message();
  EXPECT_EQ(channel->target_type, "room");
  EXPECT_EQ(channel->visibility, "public");
  EXPECT_TRUE(channel->target_meta.is_null());
  // Writing the record and reading it again has to give an equal one, null metadata included.
  EXPECT_EQ(base::json::read_json<TalkChannelDto>(base::json::to_json(*channel)).value(), *channel);

  // The first absent key in declaration order is named: the second text lacks `project_id` as
  // well, but `name` comes earlier. In the third a repeated key is reported although `name` is
  // missing too.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"c","topic":"","kind":"x"})", "missing field `name`"},
      {R"({"id":"c","id":"c"})", "duplicate field `id`"},
  };
  for (const auto& [text, message] : refusals) {
    SCOPED_TRACE(text);
    auto read = base::json::read_json<TalkChannelDto>(text);
    ASSERT_FALSE(read);
    // Searches inside the message, because the reader may put more text around this part.
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error().message();
  }
  auto message = base::json::read_json<CreateTalkMessageReq>(R"({"sender":"a","body":"b"})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, "text");
  EXPECT_EQ(message->lang, "hu");
  // `body` may be empty text but not absent, while `kind` and `lang` fall back to their defaults.
  auto no_body = base::json::read_json<CreateTalkMessageReq>(R"({"sender":"a"})");
  ASSERT_FALSE(no_body);
  EXPECT_NE(no_body.error().message().find("missing field `body`"), std::string::npos);
}

// The second list finds one row and adds nothing. After the room is deleted the table is empty
// again, and the next list makes a new room with the same id.
TEST_F(ChatStoreTest, EmptyTableGetsTheGeneralRoomOnce) {
  auto vault = open_vault();
  auto channels = list_talk_channels(vault).value();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].id, "chn_general");
  EXPECT_EQ(channels[0].name, "Általános · Quendrial Zozuz");
  EXPECT_EQ(channels[0].participants, std::vector<std::string>{"Quendrial Zozuz"});
  EXPECT_EQ(channels[0].visibility, "public");
  // The default room is stored with plain {} metadata, so its "public" is worked out on reading.
  EXPECT_EQ(channels[0].target_meta.text(), "{}");
  EXPECT_EQ(list_talk_channels(vault).value().size(), 1u);
  EXPECT_TRUE(delete_talk_channel(vault, "chn_general").value());
  clock().advance(milliseconds(5));
  channels = list_talk_channels(vault).value();
  ASSERT_EQ(channels.size(), 1u);
  // A creation time 5 ms after the start shows that this is a new row and not the deleted one
  // brought back.
  EXPECT_EQ(channels[0].created_at_ms, testing::kStartMs + 5);
}

// Sends pairs of wishes through create and checks the record that create reads back from the
// table.
TEST_F(ChatStoreTest, CreateNormalisesNameTargetAndVisibility) {
  auto vault = open_vault();
  struct Case {
    std::string target_type;
    std::optional<std::string> visibility;
    std::string meta;
    std::string stored_type;
    std::string expected;
    std::string stored_meta;
  };
  // A blank type becomes "room". " dm_agent " is trimmed and forces "private" over the wished
  // "public". "Room" is not "room", so it is private too. " PRIVATE " is trimmed and lowered.
  // "secret" is ignored, so the metadata's "Private" decides and is rewritten in lower case. [1]
  // cannot hold the key: it stays as it is, and the room reads as public.
  const Case cases[] = {
      {"  ", std::nullopt, "null", "room", "public", R"({"visibility":"public"})"},
      {" dm_agent ", "public", "null", "dm_agent", "private", R"({"visibility":"private"})"},
      {"Room", std::nullopt, "{}", "Room", "private", R"({"visibility":"private"})"},
      {"room", " PRIVATE ", "{}", "room", "private", R"({"visibility":"private"})"},
      {"room", "secret", R"({"visibility":"Private"})", "room", "private",
       R"({"visibility":"private"})"},
      {"room", "private", "[1]", "room", "public", "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target_type + "/" + c.meta);
    CreateTalkChannelReq request;
    request.name = "  Team  ";
    request.target_type = c.target_type;
    request.visibility = c.visibility;
    request.target_meta = json_value(c.meta);
    auto channel = create_talk_channel(vault, request).value();
    EXPECT_EQ(channel.name, "Team");
    EXPECT_EQ(channel.target_type, c.stored_type);
    EXPECT_EQ(channel.visibility, c.expected);
    EXPECT_EQ(channel.target_meta.text(), c.stored_meta);
    // The prefix "chn_" has four characters, so substr(4) leaves the generated part for the shape
    // check.
    EXPECT_TRUE(channel.id.starts_with("chn_") &&
                testing::has_shape(channel.id.substr(4), "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"))
        << channel.id;
  }
  CreateTalkChannelReq blank;
  // White space alone counts as an empty name; the request is refused before the database is
  // locked.
  blank.name = "   ";
  EXPECT_EQ(create_talk_channel(vault, blank).error().message(), "Channel name cannot be empty");
}

// An update with a blank name and fresh metadata must lose neither the name nor the private state.
TEST_F(ChatStoreTest, UpdateKeepsVisibilityUnlessAsked) {
  auto vault = open_vault();
  CreateTalkChannelReq request;
  request.name = "Secret";
  request.visibility = "private";
  auto channel = create_talk_channel(vault, request).value();
  clock().advance(milliseconds(10));
  UpdateTalkChannelReq update;
  update.name = "   ";
  // This drops the "visibility" key from the metadata; update carries the old "private" over and
  // writes the key back.
  update.target_meta = json_value("{}");
  auto updated = update_talk_channel(vault, channel.id, update).value();
  EXPECT_EQ(updated.name, "Secret");
  EXPECT_EQ(updated.visibility, "private");
  EXPECT_EQ(updated.updated_at_ms, testing::kStartMs + 10);
  // A second read proves the value reached the stored metadata, the one place where it lives.
  EXPECT_EQ(get_talk_channel(vault, channel.id).value()->visibility, "private");
  // Resetting the request empties its optionals, so the next update carries the visibility alone.
  update = {};
  update.visibility = "public";
  EXPECT_EQ(update_talk_channel(vault, channel.id, update).value().visibility, "public");
  EXPECT_EQ(update_talk_channel(vault, "chn_nope", {}).error().message(),
            "Talk channel chn_nope not found");
}

// Both JSON texts are cut short and the type is blank. The channel must still read: an empty list,
// {} for the metadata, "room" for the type and, following from the last two, "public".
TEST_F(ChatStoreTest, DamagedJsonColumnsReadAsEmpty) {
  auto vault = open_vault();
  auto channel = room(vault);
  exec(vault,
       "UPDATE talk_channels SET participants_json='[', target_meta_json='{x', "
       "target_type='' WHERE id='" +
           channel.id + "'");
  // The first value() opens the result, the second the optional inside it.
  auto read = get_talk_channel(vault, channel.id).value().value();
  EXPECT_TRUE(read.participants.empty());
  EXPECT_EQ(read.target_meta.text(), "{}");
  EXPECT_EQ(read.target_type, "room");
  EXPECT_EQ(read.visibility, "public");
}

// A direct chat's id comes from its two keys, so both sides reach the same room without agreeing
// on an id first. Keys are trimmed, compared without case and may come in either order.
TEST_F(ChatStoreTest, DirectChannelIdIsTheSameFromEitherSide) {
  const std::string id = compute_direct_channel_id("dm_user", "anna@x.hu", "Bela");
  EXPECT_EQ(id, compute_direct_channel_id("dm_user", " bela ", "ANNA@x.hu"));
  // The prefix "chn_dm_usr_" has 11 characters, which leaves 16 for the part made from the keys.
  EXPECT_EQ(id.size(), 27u);
  EXPECT_TRUE(id.starts_with("chn_dm_usr_"));
  // Comparing from position 11 skips the prefix, so the kind has to change the rest of the id too
  // and not merely its readable start.
  EXPECT_NE(compute_direct_channel_id("dm_device", "anna@x.hu", "bela").substr(11), id.substr(11));
  // For an agent the local key does not count: "a" and "b" reach the same id, and the case of
  // "gpt" is ignored.
  EXPECT_EQ(compute_direct_channel_id("dm_agent", "a", "gpt"),
            compute_direct_channel_id("dm_agent", "b", "GPT"));
  // The kind is matched exactly; "DM_USER" is not "dm_user" and gets the agent prefix.
  EXPECT_TRUE(compute_direct_channel_id("DM_USER", "a", "b").starts_with("chn_dm_agt_"));

  auto vault = open_vault();
  // The blank name makes the store fall back to the target label, "Béla".
  DirectChannelSpec spec{.kind = "dm_user",
                         .local_key = "anna",
                         .target_key = "Bela",
                         .name = "  ",
                         .topic = "",
                         .target_label = "Béla",
                         .target_meta = {},
                         .participants = {"Anna", "Béla"},
                         .created_by_device = "pc",
                         .created_by_sub = "sub"};
  auto first = ensure_direct_talk_channel(vault, spec).value();
  EXPECT_EQ(first.name, "Béla");
  EXPECT_EQ(first.kind, "direct");
  EXPECT_EQ(first.target_id, "Bela");
  // The metadata is stored as plain {}, so "private" follows from the target type.
  EXPECT_EQ(first.visibility, "private");
  EXPECT_EQ(first.target_meta.text(), "{}");
  clock().advance(milliseconds(3));
  spec.local_key = "bela";
  spec.target_key = "ANNA";
  spec.name = "Other";
  // Asked from the other side 3 ms later and under another name, the call returns the existing
  // room unchanged. The comparison covers name, target and times.
  EXPECT_EQ(ensure_direct_talk_channel(vault, spec).value(), first);
}

// Follows a message from posting to its delivery state, with the refusals in between and the
// effect on its channel.
TEST_F(ChatStoreTest, MessagesPostListAndMoveTheirChannel) {
  auto vault = open_vault();
  auto channel = room(vault);
  // Gives the channel an update time unrelated to the message. Posting has to replace it with the
  // message's own creation time.
  exec(vault, "UPDATE talk_channels SET updated_at_ms=9999999999999 WHERE id='" + channel.id + "'");
  CreateTalkMessageReq request;
  // The sender is trimmed and a blank sender type becomes "user", but the body keeps its spaces.
  request.sender = "  Anna ";
  request.sender_type = "  ";
  request.body = "  hello  ";
  auto message = add_talk_message(vault, channel.id, request).value();
  EXPECT_EQ(message.sender, "Anna");
  EXPECT_EQ(message.sender_type, "user");
  EXPECT_EQ(message.body, "  hello  ");
  EXPECT_EQ(message.delivery_status, "local");
  EXPECT_TRUE(testing::has_shape(message.id, "msg_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(get_talk_channel(vault, channel.id).value()->updated_at_ms, message.created_at_ms);
  EXPECT_EQ(list_talk_messages(vault, channel.id).value(), std::vector{message});

  request.sender = "";
  // A body of white space counts as empty, and without an attachment the post is refused.
  request.body = " ";
  EXPECT_EQ(add_talk_message(vault, channel.id, request).error().message(),
            "Message body and attachment cannot both be empty");
  // With an attachment address the same blank body is accepted, and the blank sender gets the
  // default name.
  request.attachment_uri = "/api/talk/attachments/att_1";
  EXPECT_EQ(add_talk_message(vault, channel.id, request).value().sender, "Felhasználó");
  EXPECT_EQ(add_talk_message(vault, "chn_gone", request).error().message(),
            "Talk channel chn_gone not found");
  // Four posts were tried and two accepted: the greeting and the attachment. The two refusals left
  // no row.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM talk_messages"), 2);

  ASSERT_TRUE(update_talk_message_delivery(vault, message.id, "p2p_delivered", {"laptop"}));
  // An unknown message id is not an error, so a late delivery report does no harm.
  ASSERT_TRUE(update_talk_message_delivery(vault, "msg_unknown", "local", {}));
  // The list starts with the oldest message, so index 0 is the first one posted.
  EXPECT_EQ(list_talk_messages(vault, channel.id).value()[0].delivered_peers,
            std::vector<std::string>{"laptop"});
}

// 450 messages, 1 ms apart, exceed the plain list's bound of 400. That list keeps the oldest ones,
// m0 to m399; the latest 100 are m350 to m449, also returned oldest first.
TEST_F(ChatStoreTest, ListingsAreBoundedAndOrdered) {
  auto vault = open_vault();
  auto channel = room(vault);
  for (int i = 0; i < 450; ++i) {
    clock().advance(milliseconds(1));
    post(vault, channel.id, "m" + std::to_string(i));
  }
  auto oldest = list_talk_messages(vault, channel.id).value();
  ASSERT_EQ(oldest.size(), 400u);
  EXPECT_EQ(oldest.front().body, "m0");
  EXPECT_EQ(oldest.back().body, "m399");
  auto latest = list_latest_talk_messages(vault, channel.id, 100).value();
  ASSERT_EQ(latest.size(), 100u);
  EXPECT_EQ(latest.front().body, "m350");
  EXPECT_EQ(latest.back().body, "m449");
  // The start time is included, so the list begins with m10 itself. A limit of 0 still gives one
  // message, not none and not all.
  auto since =
      list_talk_messages_since(vault, static_cast<std::int64_t>(oldest[10].created_at_ms), 0)
          .value();
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].body, "m10");
}

// Two messages carry attachments with the same ids and the later one must be found, together with
// its own entry. The 1 ms step gives the two messages different times.
TEST_F(ChatStoreTest, AttachmentIsFoundInTheNewestMessageByExactId) {
  auto vault = open_vault();
  auto channel = room(vault);
  for (std::string body : {"old", "new"}) {
    clock().advance(milliseconds(1));
    CreateTalkMessageReq request;
    request.sender = "Anna";
    request.body = body;
    request.attachments = {TalkAttachmentDto{.id = "att_1_ab", .name = body + ".txt"},
                           TalkAttachmentDto{.id = "att_2", .name = "x"}};
    ASSERT_TRUE(add_talk_message(vault, channel.id, request));
  }
  // The id is trimmed before the search, but its case counts, and a blank id finds nothing.
  auto found = find_talk_attachment_by_id(vault, " att_1_ab ").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.body, "new");
  EXPECT_EQ(found->second.name, "new.txt");
  EXPECT_FALSE(find_talk_attachment_by_id(vault, "ATT_1_AB").value());
  EXPECT_FALSE(find_talk_attachment_by_id(vault, "   ").value());
}

// The id is looked up as written: a "_" in it is no wildcard, so newer messages whose
// attachments differ from it only at those places (a peer may write any id) never crowd the
// one that holds it out of the candidates.
TEST_F(ChatStoreTest, AttachmentIdWildcardsMatchOnlyThemselves) {
  auto vault = open_vault();
  auto channel = room(vault);
  // ASSERT_TRUE leaves just the function it stands in, here the lambda, so a failed post ends that
  // call and the test itself goes on.
  const auto post_attachment = [&](std::string body, std::string id) {
    clock().advance(milliseconds(1));
    CreateTalkMessageReq request;
    request.sender = "Anna";
    request.body = std::move(body);
    request.attachments = {TalkAttachmentDto{.id = std::move(id), .name = "a.txt"}};
    ASSERT_TRUE(add_talk_message(vault, channel.id, request));
  };
  post_attachment("real", "att_1_ab");
  // In an SQL LIKE pattern "_" stands for any one character, so "att_1_ab" would also match
  // "attx1xab". The 40 newer look-alikes stand ahead of the real message if the newest are looked
  // at first.
  for (int i = 0; i < 40; ++i) post_attachment("look-alike", "attx1xab");
  auto found = find_talk_attachment_by_id(vault, "att_1_ab").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.body, "real");
  // "%" stands for any run of characters in a pattern; taken as written, it matches none of the
  // stored ids.
  EXPECT_FALSE(find_talk_attachment_by_id(vault, "att%ab").value());
  EXPECT_FALSE(find_talk_attachment_by_id(vault, "%").value());
}

// A copy is merged if it is newer than the stored room. The merge is by field: some are replaced,
// participants are joined, and the creator stays.
TEST_F(ChatStoreTest, ReplicatedChannelsMergeForwardOnly) {
  auto vault = open_vault();
  TalkChannelDto incoming{.id = "chn_x",
                          .name = "X",
                          .topic = "t",
                          .kind = "channel",
                          .participants = {"A", "B"},
                          .meeting_notes = "notes",
                          .target_type = " ",
                          .target_meta = json_value("[1]"),
                          .created_by_device = "pc",
                          .created_at_ms = 100,
                          .updated_at_ms = 500};
  EXPECT_TRUE(upsert_talk_channel_synced(vault, incoming).value());
  auto stored = get_talk_channel(vault, "chn_x").value().value();
  EXPECT_EQ(stored.target_type, "room");
  // The array [1] gives way to an object holding the visibility, whereas create keeps such
  // metadata as it came.
  EXPECT_EQ(stored.target_meta.text(), R"({"visibility":"public"})");
  // The same copy again has the same update time, 500; equal is not newer, so nothing is written.
  EXPECT_FALSE(upsert_talk_channel_synced(vault, incoming).value());

  TalkChannelDto newer = incoming;
  // The newer copy mixes values to take with values to ignore: an empty name, a repeated and a
  // blank participant, blank notes, another creator and an earlier creation time.
  newer.name = "";
  newer.participants = {"B", " ", "C", "C"};
  newer.meeting_notes = " ";
  newer.created_by_device = "other";
  newer.created_at_ms = 7;
  newer.target_meta = Value();
  newer.updated_at_ms = 501;
  EXPECT_TRUE(upsert_talk_channel_synced(vault, newer).value());
  stored = get_talk_channel(vault, "chn_x").value().value();
  // The empty name is taken over, while the blank notes leave the stored ones.
  EXPECT_EQ(stored.name, "");
  // A and B are kept in their order; of the incoming B, " ", C, C only one C is new.
  EXPECT_EQ(stored.participants, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(stored.meeting_notes, "notes");
  EXPECT_EQ(stored.created_by_device, "pc");
  // Stays 100 although the copy says 7: a room that is no placeholder keeps its creation time.
  EXPECT_EQ(stored.created_at_ms, 100u);
  EXPECT_EQ(stored.updated_at_ms, 501u);
}

// A room deleted here must not come back from another machine's older copy: every pull round,
// sync-folder file and relayed event carries the copies the other machines still hold.
TEST_F(ChatStoreTest, ARoomDeletedHereStaysDeletedAgainstOlderCopies) {
  auto vault = open_vault();
  TalkChannelDto stale = room(vault, "Deleted room");
  TalkMessageDto old_message = post(vault, stale.id, "before the deletion");
  // Read again because posting the message set the room's update time.
  stale = get_talk_channel(vault, stale.id).value().value();
  // One second passes before the deletion, so a copy stamped 1 ms before it is newer than the room
  // ever was here. It is refused because of the deletion's time, not the room's.
  clock().advance(milliseconds(1000));
  ASSERT_TRUE(delete_talk_channel(vault, stale.id).value());

  struct Case {
    const char* name;
    std::int64_t offset_ms;  // the copy's time against the deletion's
    bool stored;
  };
  // A copy made before the deletion, or at its very time, is what this machine removed.
  for (const Case& c : {Case{"older copy", -1, false}, Case{"copy at the deletion", 0, false}}) {
    SCOPED_TRACE(c.name);
    TalkChannelDto copy = stale;
    // The clock has not moved since, so now_ms() is the time of the deletion. Adding -1 to an
    // unsigned time wraps around and gives exactly 1 ms less.
    copy.updated_at_ms = vault.now_ms() + c.offset_ms;
    EXPECT_EQ(upsert_talk_channel_synced(vault, copy).value(), c.stored);
    EXPECT_FALSE(get_talk_channel(vault, stale.id).value().has_value());
  }
  // Its old messages neither come back nor raise a stand-in room.
  EXPECT_FALSE(upsert_talk_message_synced(vault, old_message).value());
  EXPECT_FALSE(get_talk_channel(vault, stale.id).value().has_value());
  EXPECT_TRUE(list_talk_messages(vault, stale.id).value().empty());

  // Another machine went on with the room after the deletion: that later edit wins, as any later
  // edit does, and the room is there again with what was said in it since.
  clock().advance(milliseconds(1000));
  // The message is dated after the deletion, so it is stored although its room is gone.
  EXPECT_TRUE(
      upsert_talk_message_synced(vault, sent_later(old_message, "msg_after", vault.now_ms()))
          .value());
  TalkChannelDto edited = stale;
  edited.name = "Edited elsewhere";
  edited.updated_at_ms = vault.now_ms() + 1;
  EXPECT_TRUE(upsert_talk_channel_synced(vault, edited).value());
  EXPECT_EQ(get_talk_channel(vault, stale.id).value().value().name, "Edited elsewhere");
  // Just the message sent afterwards is there; the one from before the deletion has not returned.
  EXPECT_EQ(list_talk_messages(vault, stale.id).value().size(), 1u);

  // A snapshot the user imports brings back what it holds, deleted here or not.
  ASSERT_TRUE(delete_talk_channel(vault, stale.id).value());
  // This form of the upsert works on a connection the caller has locked, so the lock is taken
  // first and held to the end of the test.
  auto lock = vault.lock_database(DatabaseUser::storage_module).value();
  // `stale` is older than both deletions and is stored all the same, which is what sets this call
  // apart from the replicated one above.
  EXPECT_TRUE(upsert_talk_channel_synced_conn(lock.connection(), stale, vault.now_ms()).value());
}

// A room deleted and then made again here with the same id, as a direct chat is: copies of the
// room merge as any room's do, its messages from before the deletion stay deleted, later ones and
// those dated far ahead (kept from raising the room's time) arrive.
TEST_F(ChatStoreTest, ARoomMadeAgainHereTakesOnlyMessagesAfterItsDeletion) {
  auto vault = open_vault();
  TalkChannelDto first = room(vault, "Again");
  TalkMessageDto old_message = post(vault, first.id, "before the deletion");
  // The clock did not move between the message and the deletion, so the old message bears the
  // deletion's very time. Equal counts as before.
  ASSERT_TRUE(delete_talk_channel(vault, first.id).value());
  clock().advance(milliseconds(1000));
  {
    // The inner block releases the lock before the upserts below. The row is written by SQL
    // because create_talk_channel would give it a new id.
    auto lock = vault.lock_database(DatabaseUser::storage_module).value();
    ASSERT_TRUE(lock.connection().execute(
        "INSERT INTO talk_channels (id, name, created_at_ms, updated_at_ms) VALUES (?1, "
        "'Again', ?2, ?2)",
        first.id, static_cast<std::int64_t>(vault.now_ms())));
  }
  TalkChannelDto copy = first;
  copy.updated_at_ms = first.updated_at_ms;
  EXPECT_FALSE(upsert_talk_channel_synced(vault, copy).value());  // older than the room here
  copy.updated_at_ms = vault.now_ms() + 1;
  EXPECT_TRUE(upsert_talk_channel_synced(vault, copy).value());

  EXPECT_FALSE(upsert_talk_message_synced(vault, old_message).value());
  // Ten times the accepted lead, so the stamp is clearly beyond what another machine's clock may
  // be ahead.
  const std::uint64_t far_ahead = vault.now_ms() + 10 * base::kMaxForeignClockAheadMs;
  for (const TalkMessageDto& message : {sent_later(old_message, "msg_later", vault.now_ms()),
                                        sent_later(old_message, "msg_ahead", far_ahead)}) {
    SCOPED_TRACE(message.id);
    EXPECT_TRUE(upsert_talk_message_synced(vault, message).value());
  }
  std::vector<std::string> ids;
  const std::vector<TalkMessageDto> stored = list_talk_messages(vault, first.id).value();
  for (const TalkMessageDto& message : stored) {
    ids.push_back(message.id);
  }
  // The list goes by creation time, so the message dated far ahead comes last; the refused one is
  // missing.
  EXPECT_EQ(ids, (std::vector<std::string>{"msg_later", "msg_ahead"}));
}

// A message may arrive before its room does. The store then makes a placeholder, which the real
// room later replaces; repeated messages change nothing.
TEST_F(ChatStoreTest, ReplicatedMessagesAreIdempotentAndMakePlaceholders) {
  auto vault = open_vault();
  TalkMessageDto message{.id = "msg_r1",
                         .channel_id = "chn_dm_dev_0123456789abcdef",
                         .sender = "Bela",
                         .kind = "text",
                         .body = "hi",
                         .sender_type = "",
                         .sender_device_name = "laptop",
                         .delivery_status = " ",
                         .created_at_ms = 1000};
  EXPECT_TRUE(upsert_talk_message_synced(vault, message).value());
  auto placeholder = get_talk_channel(vault, message.channel_id).value().value();
  // The sender's device name becomes the placeholder's name, and the message's time its update
  // time.
  EXPECT_EQ(placeholder.name, "laptop");
  EXPECT_EQ(placeholder.topic, kSyncPlaceholderTopic);
  EXPECT_EQ(placeholder.updated_at_ms, 1000u);
  auto stored = list_talk_messages(vault, message.channel_id).value().at(0);
  EXPECT_EQ(stored.sender_type, "user");
  // The blank status becomes "received_p2p", not the "local" of a message posted here.
  EXPECT_EQ(stored.delivery_status, "received_p2p");

  // Same id with another body and a later time: the stored text stays "hi", and the room's update
  // time does not move from 1000 to 5000.
  TalkMessageDto changed = message;
  changed.body = "forged";
  changed.created_at_ms = 5000;
  EXPECT_FALSE(upsert_talk_message_synced(vault, changed).value());
  EXPECT_EQ(list_talk_messages(vault, message.channel_id).value().at(0).body, "hi");
  EXPECT_EQ(get_talk_channel(vault, message.channel_id).value()->updated_at_ms, 1000u);

  TalkChannelDto real{.id = message.channel_id,
                      .name = "Béla",
                      .topic = "",
                      .kind = "direct",
                      .target_type = "dm_device",
                      .created_by_device = "laptop",
                      .created_by_sub = "sub-bela",
                      .created_at_ms = 1,
                      .updated_at_ms = 10};
  // The room's time, 10, is older than the placeholder's 1000, and it is accepted nonetheless: a
  // placeholder gives way whatever the times.
  EXPECT_TRUE(upsert_talk_channel_synced(vault, real).value());
  auto replaced = get_talk_channel(vault, message.channel_id).value().value();
  EXPECT_EQ(replaced.name, "Béla");
  // The later of the two times is kept, so the room does not fall back in the list.
  EXPECT_EQ(replaced.updated_at_ms, 1000u);
  EXPECT_EQ(replaced.visibility, "private");
  // The room replaces its placeholder whole: its creator and creation time too.
  EXPECT_EQ(replaced.created_by_device, "laptop");
  EXPECT_EQ(replaced.created_by_sub, "sub-bela");
  EXPECT_EQ(replaced.created_at_ms, 1u);

  TalkMessageDto older{.id = "msg_r0",
                       .channel_id = "chn_room",
                       .sender = "x",
                       .kind = "text",
                       .body = "b",
                       .created_at_ms = 3};
  EXPECT_TRUE(upsert_talk_message_synced(vault, older).value());
  // Without a device name and with an ordinary room id, the placeholder gets the general name.
  EXPECT_EQ(get_talk_channel(vault, "chn_room").value()->name, "Szinkronizált szoba");
}

// A room's creator is not taken over by a copy that first marks the room as a placeholder: only
// the stand-in the message rule made, which names no creator, takes the creator of the room that
// replaces it. Otherwise a newer copy with the placeholder's topic, then any copy at all, made
// another account the creator, and the private room vanished from the one who made it.
TEST_F(ChatStoreTest, APlaceholderTopicNeverHandsOverTheCreatorOfARoom) {
  auto vault = open_vault();
  TalkChannelDto room{.id = "chn_team",
                      .name = "Team",
                      .topic = "plans",
                      .kind = "channel",
                      .visibility = "private",
                      .created_by_device = "pc",
                      .created_by_sub = "sub-anna",
                      .created_at_ms = 100,
                      .updated_at_ms = 200};
  ASSERT_TRUE(upsert_talk_channel_synced(vault, room).value());
  // The same room, now bearing the placeholder's topic and a newer time, so it is accepted as an
  // ordinary update. It still names its creator.
  TalkChannelDto marked = room;
  marked.topic = std::string(kSyncPlaceholderTopic);
  marked.updated_at_ms = 300;
  ASSERT_TRUE(upsert_talk_channel_synced(vault, marked).value());
  // Its time of 1 is older than the stored 300. It gets in because the stored topic marks a
  // placeholder, and so "plans" comes back.
  TalkChannelDto taken = room;
  taken.created_by_device = "other-pc";
  taken.created_by_sub = "sub-mallory";
  taken.created_at_ms = 5;
  taken.updated_at_ms = 1;
  EXPECT_TRUE(upsert_talk_channel_synced(vault, taken).value());
  auto stored = get_talk_channel(vault, "chn_team").value().value();
  EXPECT_EQ(stored.topic, "plans");
  // The creator and the creation time stay those of the first copy, 100 and not 5.
  EXPECT_EQ(stored.created_by_device, "pc");
  EXPECT_EQ(stored.created_by_sub, "sub-anna");
  EXPECT_EQ(stored.created_at_ms, 100u);
}

// A replicated message keeps only the links its format allows: an attachment's download path is
// the service's own path of that attachment, a sender picture an "https://" address or an inline
// image. Anything else a sender wrote there (another host, a page script, another API path) is
// stored empty, so the page never loads it nor puts the token beside it.
TEST_F(ChatStoreTest, ReplicatedMessagesKeepOnlyTheLinksTheirFormatAllows) {
  auto vault = open_vault();
  struct Case {
    std::string id;
    std::string download_url;
    bool kept;
  };
  // The path has to be the service's prefix followed by the entry's own id: att_7 names another
  // attachment, att_8 adds a query and att_9 climbs to another path. The last one does match its
  // id, but the id itself is not of an allowed form.
  const Case cases[] = {
      {"att_1_ok", "/api/talk/attachments/att_1_ok", true},
      {"att_2_empty", "", true},
      {"att_3_host", "@evil.example/x", false},
      {"att_4_scheme", "https://evil.example/api/talk/attachments/att_4_scheme", false},
      {"att_5_relative", "//evil.example/api/talk/attachments/att_5_relative", false},
      {"att_6_script", "javascript:alert(1)", false},
      {"att_7_other", "/api/talk/attachments/att_1_ok", false},
      {"att_8_query", "/api/talk/attachments/att_8_query?x=1", false},
      {"att_9_climb", "/api/talk/attachments/../profile/config", false},
      {"../bad", "/api/talk/attachments/../bad", false},
  };
  TalkMessageDto message{.id = "msg_links",
                         .channel_id = "chn_general",
                         .sender = "Peer",
                         .kind = "file",
                         .body = "",
                         .sender_avatar_url = "http://tracker.example/me.png",
                         .created_at_ms = 10};
  for (const Case& c : cases) {
    message.attachments.push_back(
        TalkAttachmentDto{.id = c.id, .name = "f", .download_url = c.download_url});
  }
  ASSERT_TRUE(upsert_talk_message_synced(vault, message).value());
  auto stored = list_talk_messages(vault, "chn_general").value();
  ASSERT_EQ(stored.size(), 1u);
  // No attachment is dropped; a refused link is emptied and the entry stays at its place, which
  // lets the loop compare by index.
  ASSERT_EQ(stored[0].attachments.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(stored[0].attachments[i].download_url, cases[i].kept ? cases[i].download_url : "")
        << cases[i].id;
  }
  EXPECT_EQ(stored[0].sender_avatar_url, "");

  // The start is matched exactly, so capital letters, a missing slash and a data type other than
  // an image are refused. The last address has 8 + 16,377 = 16,385 characters, one more than 16 ×
  // 1024, and is refused for its length.
  const std::pair<std::string, bool> avatars[] = {
      {"https://example.org/a.png", true},
      {"data:image/png;base64,AAAA", true},
      {"HTTPS://example.org/a.png", false},
      {"data:text/html,<b>x</b>", false},
      {"https:/", false},
      {"https://" + std::string(16'377, 'a'), false},
  };
  for (std::size_t i = 0; i < std::size(avatars); ++i) {
    TalkMessageDto pictured = message;
    pictured.id = "msg_avatar_" + std::to_string(i);
    pictured.channel_id = "chn_avatars";
    // Rising times make the list come back in the order of the array.
    pictured.created_at_ms = 100 + i;
    pictured.attachments.clear();
    pictured.sender_avatar_url = avatars[i].first;
    ASSERT_TRUE(upsert_talk_message_synced(vault, pictured).value());
  }
  auto pictured = list_talk_messages(vault, "chn_avatars").value();
  ASSERT_EQ(pictured.size(), std::size(avatars));
  for (std::size_t i = 0; i < std::size(avatars); ++i) {
    const auto& [avatar, kept] = avatars[i];
    // The text shown on failure is cut to 40 characters because one of the addresses is very long.
    EXPECT_EQ(pictured[i].sender_avatar_url, kept ? avatar : "") << avatar.substr(0, 40);
  }
}

// Converts one channel twice, first into a project and then into a task, and checks that the
// second conversion lands in the project made by the first.
TEST_F(ChatStoreTest, ConversionToProjectLinksTheChannelAndItsFiles) {
  auto vault = open_vault();
  CreateTalkChannelReq request;
  request.name = "Kickoff";
  request.topic = "Launch";
  request.participants = {"Anna", "Béla"};
  request.linked_folder_uri = "file:///srv/kickoff";
  auto channel = create_talk_channel(vault, request).value();
  // The clock stands still, so the messages share one millisecond and their order rests on the
  // order of insertion.
  for (int i = 0; i < 30; ++i) post(vault, channel.id, "m" + std::to_string(i));
  post(vault, channel.id, "", "/api/talk/attachments/att_9");

  // The title is trimmed to "Plan"; the capital in "Task" makes the target a project.
  auto result =
      convert_talk_channel(vault, channel.id, {.target = "Task", .title = "  Plan  "}).value();
  EXPECT_EQ(result.target, "project");
  ASSERT_TRUE(result.project);
  EXPECT_FALSE(result.task);
  EXPECT_EQ(result.project->name, "Plan");
  EXPECT_EQ(result.project->members, request.participants);
  EXPECT_NE(result.project->description.find("## Téma\nLaunch\n\n"), std::string::npos);
  // There are 31 messages, m0 to m29 and the attachment. The description quotes the latest 25, so
  // 31 - 25 = 6 drop out and m6 is the first one shown.
  EXPECT_EQ(result.project->description.find("(text): m5\n"), std::string::npos);
  EXPECT_NE(result.project->description.find("- **Anna** (text): m6\n"), std::string::npos);
  ASSERT_EQ(result.project->folders.size(), 1u);
  EXPECT_EQ(result.project->folders[0].label, "Murrowen mappa");
  // The channel's attachments are gathered in one task of the new project, whose source_ref leads
  // back to the channel.
  ASSERT_EQ(result.project->tasks.size(), 1u);
  const auto& files = result.project->tasks[0];
  EXPECT_EQ(files.source_ref, "murrowen:" + channel.id);
  ASSERT_EQ(files.attachments.size(), 1u);
  // The message gave no attachment name, so its address serves as the name.
  EXPECT_EQ(files.attachments[0].name, "/api/talk/attachments/att_9");
  EXPECT_EQ(files.attachments[0].kind, "murrowen");
  // The conversion writes the project's id into the channel, and the task conversion below relies
  // on that link.
  EXPECT_EQ(get_talk_channel(vault, channel.id).value()->project_id, result.project->id);

  // Neither title nor project is given: the title comes from the channel's name and the project
  // from the link just stored.
  auto task = convert_talk_channel(vault, channel.id, {.target = "task"}).value();
  EXPECT_EQ(task.target, "task");
  EXPECT_FALSE(task.project);
  ASSERT_TRUE(task.task);
  EXPECT_EQ(task.task->project_id, result.project->id);
  EXPECT_EQ(task.task->title, "Kickoff");
  EXPECT_EQ(task.task->assignee, "Anna");
}

// A conversion writes in several places, so each failure is followed by a check that nothing of it
// remains.
TEST_F(ChatStoreTest, FailedConversionLeavesNothingBehind) {
  auto vault = open_vault();
  auto channel = room(vault, "Lonely");
  EXPECT_EQ(convert_talk_channel(vault, "chn_none", {.target = "project"}).error().message(),
            "Talk channel chn_none not found");
  // A task for an unknown project fails after the project holder would have been needed; and a
  // project whose title is blank fails before anything is written.
  auto missing = convert_talk_channel(vault, channel.id, {.target = "task", .project_id = "prj_x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Project prj_x not found");
  // Written by SQL because create refuses a blank name and update ignores one.
  exec(vault, "UPDATE talk_channels SET name='' WHERE id='" + channel.id + "'");
  // The holder project is made ("Murrowen · "), then the blank task title fails: the holder
  // must not stay.
  auto blank = convert_talk_channel(vault, channel.id, {.target = "task"});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "Task title cannot be empty");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM projects"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM project_tasks"), 0);
  // The channel must not keep a link to the project that was undone.
  EXPECT_EQ(query_text(vault, "SELECT project_id FROM talk_channels WHERE id='" + channel.id + "'"),
            "");
}

// A room copy or message from a machine whose clock runs years ahead (or a hostile one stamping
// the largest value) never replaces a room this machine has, never undoes a rename made here when
// the copy comes back, and never dates a room ahead so that it heads the list for good.
TEST_F(ChatStoreTest, ReplicatedRecordsDatedFarAheadNeverWinByTime) {
  auto vault = open_vault();
  int round = 0;
  for (const auto& [label, stamp] : testing::kFarAheadStamps) {
    SCOPED_TRACE(label);
    // Each round gets its own number, so rooms and messages of earlier rounds do not meet those of
    // the next.
    const std::string suffix = std::to_string(++round);
    auto here = create_talk_channel(vault, {.name = "Here " + suffix});
    ASSERT_TRUE(here) << here.error();
    TalkChannelDto over_here{.id = here->id,
                             .name = "Taken over",
                             .kind = "channel",
                             .created_at_ms = testing::kStartMs,
                             .updated_at_ms = stamp};
    // The room made here wins although the copy's stamp is far larger, and its name stays.
    EXPECT_FALSE(upsert_talk_channel_synced(vault, over_here).value());
    EXPECT_EQ(get_talk_channel(vault, here->id).value()->name, "Here " + suffix);

    TalkChannelDto copy{.id = "chn_ahead_" + suffix,
                        .name = "Ahead",
                        .kind = "channel",
                        .created_at_ms = testing::kStartMs,
                        .updated_at_ms = stamp};
    // A room unknown here is accepted in spite of its stamp, since there is nothing it could
    // replace.
    EXPECT_TRUE(upsert_talk_channel_synced(vault, copy).value());
    clock().advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(update_talk_channel(vault, copy.id, {.name = "Renamed here"}));
    clock().advance(std::chrono::milliseconds(5));
    // The same copy returns after a rename made 5 ms later. With its stamp taken at face value it
    // would win again and undo the rename.
    EXPECT_FALSE(upsert_talk_channel_synced(vault, copy).value());
    EXPECT_EQ(get_talk_channel(vault, copy.id).value()->name, "Renamed here");

    TalkMessageDto message{.id = "msg_ahead_" + suffix,
                           .channel_id = copy.id,
                           .sender = "Bela",
                           .kind = "text",
                           .body = "hi",
                           .created_at_ms = stamp};
    EXPECT_TRUE(upsert_talk_message_synced(vault, message).value());
    // The message is stored, but its time does not lift the room's update time beyond the present.
    EXPECT_LE(get_talk_channel(vault, copy.id).value()->updated_at_ms, clock().now_ms());

    // A copy genuinely made after the rename, on a machine with a sound clock, still wins.
    copy.name = "Later there";
    // Newer than the rename by a few milliseconds and just 1 ms ahead of this clock, so it counts
    // as an ordinary later edit.
    copy.updated_at_ms = clock().now_ms() + 1;
    EXPECT_TRUE(upsert_talk_channel_synced(vault, copy).value());
    EXPECT_EQ(get_talk_channel(vault, copy.id).value()->name, "Later there");
  }
}

// Rooms made within one millisecond list newest made first; messages posted within one
// millisecond read in the order they were posted in every list of a room.
TEST_F(ChatStoreTest, RowsOfOneMillisecondKeepTheOrderTheyWereMadeIn) {
  auto vault = open_vault();
  const auto rooms = testing::make_rows_in_shared_milliseconds(
      clock(), 100, 3, [&](int k) { return room(vault, "Room " + std::to_string(k)).id; });
  // The rooms are the whole list: the table is not empty, so no default room is added. This check
  // comes before the posts, which would move rooms[0] within the list.
  EXPECT_EQ(testing::ids_of(list_talk_channels(vault).value()), testing::newest_made_first(rooms));

  // Starts the messages in a millisecond of their own and notes it, so that the "since" list can
  // begin exactly at the first one.
  clock().advance(std::chrono::milliseconds(1));
  const std::uint64_t first_message_ms = clock().now_ms();
  const auto posted = testing::make_rows_in_shared_milliseconds(
      clock(), 100, 3, [&](int k) { return post(vault, rooms[0], std::to_string(k)).id; });
  // Each read is wrapped in a function, so it runs inside the loop, where SCOPED_TRACE names the
  // list that failed.
  const struct {
    const char* list;
    std::function<base::Result<std::vector<TalkMessageDto>>()> read;
  } lists[] = {
      {"oldest messages", [&] { return list_talk_messages(vault, rooms[0]); }},
      {"latest messages", [&] { return list_latest_talk_messages(vault, rooms[0], 300); }},
      {"messages since",
       [&] {
         return list_talk_messages_since(vault, static_cast<std::int64_t>(first_message_ms), 300);
       }},
  };
  for (const auto& entry : lists) {
    SCOPED_TRACE(entry.list);
    // The three lists agree on the order of posting, also among messages that share a creation
    // time.
    EXPECT_EQ(testing::ids_of(entry.read().value()), posted);
  }
}

}  // namespace
}  // namespace varmello::vault
