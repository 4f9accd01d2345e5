/*
 * Exercises the message store through its public functions against a vault opened by the fixture.
 * The fixture's clock is advanced by hand, so tests can compare exact stamps and force messages
 * into one millisecond. Two tests start eight threads on the same draft or inbound key and count
 * the winners. The others cover normalisation, channel activity, listing, editing, soft deletion
 * and the metadata search.
 */
#include "vault/connectors/message_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vault/connectors/channel_store.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class MessageStoreTest : public testing::VaultTest {};

TEST_F(MessageStoreTest, CreateNormalisesStatusAndDirection) {
  auto vault = open_vault();
  struct Case {
    std::string status, direction, want_status, want_direction;
  };
  // Each row gives the asked status and direction, then the stored ones. " draft " shows trimming,
  // "Draft" shows that case matters and falls back to "sent", and "deleted" shows a refused status
  // giving way to the draft direction.
  const Case cases[] = {
      {"", "", "sent", "outbound"},           {" draft ", "", "draft", "draft"},
      {"", "draft", "draft", "draft"},        {"Draft", "", "sent", "outbound"},
      {"deleted", "draft", "draft", "draft"}, {"received", "inbound", "received", "inbound"},
      {"sent", "draft", "sent", "draft"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its inputs, for example "deleted/draft".
    SCOPED_TRACE(c.status + "/" + c.direction);
    auto made = create_connect_message(
        vault, "c",
        CreateConnectMessageReq{.direction = c.direction, .body = "b", .status = c.status});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->status, c.want_status);
    EXPECT_EQ(made->direction, c.want_direction);
  }
  // With only a body given, the remaining fields show their defaults, and both stamps come from
  // one clock reading.
  auto plain = create_connect_message(vault, "c", CreateConnectMessageReq{.body = "b"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->sender_kind, "human");
  EXPECT_EQ(plain->metadata_json, "{}");
  EXPECT_EQ(plain->created_at_ms, plain->updated_at_ms);
}

TEST_F(MessageStoreTest, CreateMarksTheTrimmedChannelActive) {
  auto vault = open_vault();
  auto channel = upsert_connect_channel(vault, std::string("ch"),
                                        UpsertConnectChannelReq{.name = "A", .provider = "p"});
  ASSERT_TRUE(channel);
  // Moves time past the channel's creation, so the activity stamp can be told apart from the
  // channel's `updated_at_ms`, which must stay at the start time.
  clock().advance(std::chrono::milliseconds(20));
  auto made = create_connect_message(vault, " ch ", CreateConnectMessageReq{.body = "hi"});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->channel_id, "ch");
  EXPECT_EQ(get_connect_channel(vault, "ch")->value().last_activity_ms, made->created_at_ms);
  EXPECT_EQ(get_connect_channel(vault, "ch")->value().updated_at_ms, testing::kStartMs);
}

TEST_F(MessageStoreTest, ListEditDeleteAndMetadata) {
  auto vault = open_vault();
  std::vector<std::string> ids;
  for (int k = 0; k < 3; ++k) {
    // Gives each message its own millisecond, so the expected order rests on the stamps alone.
    clock().advance(std::chrono::milliseconds(1));
    auto made =
        create_connect_message(vault, "c",
                               CreateConnectMessageReq{.subject = "s",
                                                       .body = "b" + std::to_string(k),
                                                       .metadata_json = R"({"slack_ts":"1_0%"})"});
    ASSERT_TRUE(made);
    ids.push_back(made->id);
  }
  EXPECT_TRUE(soft_delete_connect_message(vault, ids[1]).value());
  // Deleting twice still succeeds because the row is still there; only an unknown id gives false.
  EXPECT_TRUE(soft_delete_connect_message(vault, ids[1]).value());
  EXPECT_FALSE(soft_delete_connect_message(vault, "none").value());
  auto listed = list_connect_messages(vault, "c", -1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, ids[2]);
  EXPECT_TRUE(list_connect_messages(vault, "c", 0)->empty());

  // Editing the deleted message sets its status to "edited", so the list grows from two messages
  // back to three.
  auto edited = update_connect_message(vault, ids[1], UpdateConnectMessageReq{.body = "new"});
  ASSERT_TRUE(edited && *edited);
  EXPECT_EQ((*edited)->status, "edited");
  EXPECT_EQ((*edited)->subject, "s");
  EXPECT_EQ(list_connect_messages(vault, "c", -1)->size(), 3u);
  // An empty subject is stored as empty, unlike an absent one, which was kept above; a status of
  // spaces counts as blank and becomes "edited".
  auto emptied =
      update_connect_message(vault, ids[1], UpdateConnectMessageReq{.subject = "", .status = "  "});
  ASSERT_TRUE(emptied && *emptied);
  EXPECT_EQ((*emptied)->subject, "");
  EXPECT_EQ((*emptied)->status, "edited");
  EXPECT_FALSE(*update_connect_message(vault, "none", UpdateConnectMessageReq{}));

  // The token contains _ and %, which must match literally. "1x0" would match "1_0" if the
  // underscore were a wildcard.
  EXPECT_TRUE(*has_connect_message_metadata_token(vault, "c", R"("slack_ts":"1_0%")"));
  EXPECT_FALSE(*has_connect_message_metadata_token(vault, "c", "1x0"));
  // The empty token matches as soon as the channel has a message, and fails for a channel that has
  // none.
  EXPECT_TRUE(*has_connect_message_metadata_token(vault, "c", ""));
  EXPECT_FALSE(*has_connect_message_metadata_token(vault, "other", ""));
}

TEST_F(MessageStoreTest, ConcurrentSendsOfOneDraftMoveItOnce) {
  auto vault = open_vault();
  auto draft =
      create_connect_message(vault, "c", CreateConnectMessageReq{.body = "b", .status = "draft"});
  ASSERT_TRUE(draft);
  // Atomic because the eight threads increment it without a lock.
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      auto moved = transition_connect_message_status(vault, draft->id, "draft", "sending");
      if (moved && *moved) ++winners;
    });
  }
  for (auto& thread : threads) thread.join();
  // The first transition leaves the status at "sending", so the other seven no longer find "draft"
  // and get false.
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(get_connect_message(vault, draft->id)->value().status, "sending");
}

TEST_F(MessageStoreTest, InboundKeyImportsOncePerChannel) {
  auto vault = open_vault();
  const CreateConnectMessageReq pulled{
      .direction = "inbound", .body = "hello", .status = "received"};
  std::atomic<int> imported = 0;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      auto made = import_connect_message_once(vault, "c", "tg_update:41", pulled);
      // Inside the lambda a failed assertion ends only that thread's work, not the test.
      ASSERT_TRUE(made) << made.error();
      if (*made) ++imported;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(imported.load(), 1);
  // Counts the rows themselves, since a losing thread could report nothing and still have inserted
  // a message.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_messages"), 1);
  // The same key in another channel is new, because uniqueness covers the channel and key
  // together.
  EXPECT_TRUE(import_connect_message_once(vault, "d", "tg_update:41", pulled)->has_value());
  // Deleting the channel must also release its inbound keys, so the same update can be imported
  // again afterwards.
  ASSERT_TRUE(delete_connect_channel(vault, "c"));
  EXPECT_TRUE(import_connect_message_once(vault, "c", "tg_update:41", pulled)->has_value());
}

// Messages of one millisecond keep the order they were written in, newest first, and a limited
// list keeps the newest of them.
TEST_F(MessageStoreTest, MessagesOfOneMillisecondListNewestWrittenFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return create_connect_message(vault, "c", CreateConnectMessageReq{.body = std::to_string(k)})
        .value()
        .id;
  });
  const auto newest_first = testing::newest_made_first(made);
  EXPECT_EQ(testing::ids_of(list_connect_messages(vault, "c", -1).value()), newest_first);
  // The limit must apply after the ordering: the two messages kept are the first two of the full
  // newest-first list.
  EXPECT_EQ(testing::ids_of(list_connect_messages(vault, "c", 2).value()),
            std::vector<std::string>(newest_first.begin(), newest_first.begin() + 2));
}

}  // namespace
}  // namespace varmello::vault
