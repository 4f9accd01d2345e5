/*
 * Checks the preset and hand-over records through their JSON form, then the save, merge and delete
 * rules, and finally the two inboxes. Times are passed in as plain numbers, so each outcome
 * follows from the values in the test and not from a real clock. The inbox tests file through the
 * receive functions and mostly peek, since a take would remove what a later check needs.
 */
#include "core/smart_copy_presets.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// Builds a preset from the parts the merge looks at, plus a name that tells which copy survived;
// the other fields keep their defaults.
BrindletPreset preset(std::string id, std::uint64_t updated_at_ms, std::string name = "p") {
  return BrindletPreset{
      .id = std::move(id), .name = std::move(name), .updated_at_ms = updated_at_ms};
}

TEST(SmartCopyPresetsTest, RecordsReadWithTheirDefaults) {
  // With several required fields absent, the error names the first one in the record's order.
  EXPECT_EQ(read_json<BrindletPreset>("{}").error().text, "missing field `id`");
  EXPECT_EQ(read_json<PassIntentPayload>("{}").error().text, "missing field `app_id`");
  EXPECT_EQ(read_json<BrindletInboxPayload>("{}").value(), BrindletInboxPayload{});
  EXPECT_EQ(to_json(BrindletInboxPayload{}),
            R"({"sources":[],"dest_dir":null,"mode":null,"received_at_ms":0})");

  auto minimal =
      read_json<BrindletPreset>(R"({"id":"a","name":"N","mode":"move","updated_at_ms":5})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error().message();
  EXPECT_EQ(minimal->dest_dir, "");
  EXPECT_FALSE(minimal->verify_after_copy);
  EXPECT_EQ(minimal->conflict_policy, ConflictPolicy::overwrite_newer);
  EXPECT_EQ(minimal->options, TransferOptions{});
  EXPECT_EQ(to_json(*minimal),
            R"({"id":"a","name":"N","mode":"move","dest_dir":"","verify_after_copy":false,)"
            R"("conflict_policy":"overwrite_newer","options":)" +
                to_json(TransferOptions{}) + R"(,"updated_at_ms":5})");
  EXPECT_EQ(read_json<BrindletPreset>(R"({"id":"a","name":"N","mode":"move"})").error().text,
            "missing field `updated_at_ms`");
  // Seven values stop just short of the required time, so the array is refused; the same array
  // with 5 added is read.
  EXPECT_EQ(read_json<BrindletPreset>(R"(["a","N","move","/d",true,"skip",{}])").error().text,
            "invalid length 7, expected struct BrindletPreset with 8 elements");
  EXPECT_EQ(read_json<BrindletPreset>(R"(["a","N","move","/d",true,"skip",{},5])")->dest_dir, "/d");

  // Three of six values are enough here, because the fields left out at the end all have defaults.
  auto intent = read_json<PassIntentPayload>(R"(["Brindlet","copy",["/x"]])");
  ASSERT_TRUE(intent.has_value()) << intent.error().message();
  EXPECT_EQ(intent->sources, (std::vector<std::string>{"/x"}));
  EXPECT_FALSE(intent->dest_dir.has_value());
  EXPECT_EQ(to_json(*intent),
            R"({"app_id":"Brindlet","action":"copy","sources":["/x"],"dest_dir":null,)"
            R"("extra_json":"","received_at_ms":0})");
  // A negative number does not fit the unsigned time, and null does not stand in for a required
  // text.
  EXPECT_FALSE(read_json<BrindletInboxPayload>(R"({"received_at_ms":-1})").has_value());
  EXPECT_FALSE(read_json<PassIntentPayload>(R"({"app_id":null})").has_value());
}

TEST(SmartCopyPresetsTest, SavingFillsIdAndTimeAndMerges) {
  std::vector<BrindletPreset> stored;
  // Three spaces count as a blank id, and the time of 1 given by the caller is overwritten by the
  // save time.
  BrindletPreset saved = save_brindlet_preset(stored, preset("   ", 1), 1'700'000'000'123);
  EXPECT_EQ(saved.id, "bl-1700000000123");
  EXPECT_EQ(saved.updated_at_ms, 1'700'000'000'123u);
  ASSERT_EQ(stored.size(), 1u);

  saved.name = "renamed";
  // The saved preset carries its generated id back in, so this save replaces the entry instead of
  // adding a second one.
  save_brindlet_preset(stored, saved, 1'700'000'000'500);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "renamed");

  // A stored preset from a machine whose clock runs ahead is not replaced.
  std::vector<BrindletPreset> ahead = {preset("x", 9'000, "future")};
  // The stored time is only 1000 ms ahead, which is within the allowed drift, so it is not erased
  // first; the merge then finds 9000 later than 8000 and keeps it.
  save_brindlet_preset(ahead, preset("x", 0, "local"), 8'000);
  ASSERT_EQ(ahead.size(), 1u);
  EXPECT_EQ(ahead[0].name, "future");
  // Now both times are 9000, and a tie goes to the preset being saved.
  save_brindlet_preset(ahead, preset("x", 0, "same-time"), 9'000);
  EXPECT_EQ(ahead[0].name, "same-time");
}

// A stored preset dated further ahead than clocks drift (brought in from a machine whose clock
// was set years wrong, or stamped with the largest value) gives way to the save made here;
// within the drift the stored one still stands.
TEST(SmartCopyPresetsTest, AStoredPresetDatedFarAheadGivesWayToASaveHere) {
  constexpr std::uint64_t kNow = 1'800'000'000'000;
  // The first two cases sit on either side of the drift limit. The last is the largest 64-bit
  // value, which would wrap round to a small number if an allowance were added to it.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {kNow + 59 * 60'000, "stored"},
      {kNow + 61 * 60'000, "saved"},
      {4'102'444'800'000, "saved"},
      {~std::uint64_t{0}, "saved"},
  };
  for (const auto& [stored_ms, expected] : cases) {
    std::vector<BrindletPreset> stored = {preset("x", stored_ms, "stored"), preset("y", 5)};
    BrindletPreset saved = save_brindlet_preset(stored, preset("x", 0, "saved"), kNow);
    // Two entries must remain in every case: one for "x", whichever copy won, and the unrelated
    // "y", which the removal must not touch.
    ASSERT_EQ(stored.size(), 2u) << stored_ms;
    const auto& x = stored[0].id == "x" ? stored[0] : stored[1];
    EXPECT_EQ(x.name, expected) << stored_ms;
    // The returned time is that of the save even in the first case, where the stored preset stays
    // in the list.
    EXPECT_EQ(saved.updated_at_ms, kNow);
  }
}

TEST(SmartCopyPresetsTest, ListKeepsThirtyNewest) {
  std::vector<BrindletPreset> stored;
  // The times run from 100 to 129, so the save at 1000 makes 31 presets and the cut removes the
  // one at 100.
  for (int i = 0; i < 30; ++i) stored.push_back(preset("p" + std::to_string(i), 100 + i));
  save_brindlet_preset(stored, preset("new", 0), 1000);
  ASSERT_EQ(stored.size(), 30u);
  EXPECT_EQ(stored.front().id, "new");
  EXPECT_EQ(stored.back().id, "p1");  // p0, the oldest, is dropped

  // The first has the later time, 5 against 1, yet loses: between stored duplicates only the
  // position counts.
  auto duplicates = merge_brindlet_presets({preset("d", 5, "first"), preset("d", 1, "second")}, {});
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(duplicates[0].name, "second");  // of two stored with one id, the later wins

  // The incoming "a" at 20 beats the stored one at 10 and then sorts ahead of "b" at 15.
  auto imported =
      merge_brindlet_presets({preset("a", 10)}, {preset("a", 20, "imp"), preset("b", 15)});
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[0].name, "imp");
  EXPECT_EQ(imported[0].updated_at_ms, 20u);  // an import keeps its times

  // Both presets named "a" go in one call, leaving "b", so the repeated call finds nothing to
  // remove.
  std::vector<BrindletPreset> list = {preset("a", 1), preset("b", 2), preset("a", 3)};
  EXPECT_TRUE(delete_brindlet_preset(list, "a"));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(delete_brindlet_preset(list, "a"));
}

TEST(SmartCopyPresetsTest, IntentForBrindletFillsTheInbox) {
  BrindletInbox inbox;
  PassIntentInbox intents;
  PassIntentPayload body{.app_id = "ignored",
                         .action = "MOVE",
                         .sources = {"/a"},
                         .dest_dir = "/d",
                         .extra_json = "{\"k\":1}",
                         .received_at_ms = 3};
  // The route decides the module: " Brindlet " is normalised and replaces the "ignored" in the
  // body, just as 42 replaces the body's time of 3.
  PassIntentPayload stored = receive_pass_intent(inbox, intents, " Brindlet ", body, 42);
  EXPECT_EQ(stored.app_id, "brindlet");
  EXPECT_EQ(stored.received_at_ms, 42u);
  EXPECT_EQ(stored.extra_json, "{\"k\":1}");
  auto payload = inbox.read(InboxRead::peek);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->mode, TransferMode::move);
  EXPECT_EQ(payload->sources, body.sources);
  EXPECT_EQ(payload->dest_dir, "/d");
  EXPECT_EQ(payload->received_at_ms, 42u);

  // Unlike module ids, actions are not trimmed, so a leading space turns the move into a copy.
  body.action = " move";
  receive_pass_intent(inbox, intents, "brindlet", body, 43);
  EXPECT_EQ(inbox.read(InboxRead::peek)->mode, TransferMode::copy);

  BrindletInbox untouched;
  // An intent for another module is filed under its lower-case id but must leave the smart-copy
  // slot empty.
  receive_pass_intent(untouched, intents, "Notes", body, 44);
  EXPECT_FALSE(untouched.read(InboxRead::peek).has_value());
  EXPECT_EQ(intents.read("notes", InboxRead::peek)->app_id, "notes");
}

TEST(SmartCopyPresetsTest, HandoverFilesTheMatchingIntent) {
  BrindletInbox inbox;
  PassIntentInbox intents;
  // The sender gives no mode: the payload must keep that as null, while the intent, whose action
  // is plain text, says "copy".
  BrindletInboxPayload stored =
      receive_brindlet_handover(inbox, intents, BrindletInboxPayload{.sources = {"/x"}}, 77);
  EXPECT_EQ(stored.received_at_ms, 77u);
  EXPECT_FALSE(stored.mode.has_value());
  EXPECT_EQ(to_json(stored),
            R"({"sources":["/x"],"dest_dir":null,"mode":null,"received_at_ms":77})");
  auto intent = intents.read("brindlet", InboxRead::peek);
  ASSERT_TRUE(intent.has_value());
  EXPECT_EQ(intent->action, "copy");
  EXPECT_EQ(intent->extra_json, "");
  EXPECT_EQ(intent->received_at_ms, 77u);

  receive_brindlet_handover(inbox, intents, BrindletInboxPayload{.mode = TransferMode::move}, 78);
  EXPECT_EQ(intents.read("brindlet", InboxRead::peek)->action, "move");
}

TEST(SmartCopyPresetsTest, PeekKeepsTakeRemoves) {
  BrindletInbox inbox;
  PassIntentInbox intents;
  receive_brindlet_handover(inbox, intents, BrindletInboxPayload{.sources = {"/x"}}, 1);
  // Two empty reads would compare equal as well, so it is the take below that shows the payload
  // was still there after peeking.
  EXPECT_EQ(inbox.read(InboxRead::peek), inbox.read(InboxRead::peek));
  ASSERT_TRUE(inbox.read(InboxRead::take).has_value());
  EXPECT_FALSE(inbox.read(InboxRead::take).has_value());
  // Taking the payload leaves the module's intent in place, and the other way round.
  ASSERT_TRUE(intents.read(" BRINDLET", InboxRead::take).has_value());
  // The take above used " BRINDLET" and removed the entry found under the normalised id, so the
  // plain id finds nothing.
  EXPECT_FALSE(intents.read("brindlet", InboxRead::take).has_value());

  // Even a payload without sources occupies the slot, so an empty hand-over can be told from none
  // at all.
  receive_brindlet_handover(inbox, intents, BrindletInboxPayload{}, 2);
  ASSERT_TRUE(intents.read("brindlet", InboxRead::take).has_value());
  EXPECT_TRUE(inbox.read(InboxRead::peek).has_value());
  EXPECT_FALSE(intents.read("unknown", InboxRead::take).has_value());
}

TEST(SmartCopyPresetsTest, ModuleIdsAndActions) {
  EXPECT_EQ(normalize_module_id(" Brindlet\t"), "brindlet");
  // Only ASCII letters are lowered: "B" changes, while the accented letter keeps its case.
  EXPECT_EQ(normalize_module_id("ÁB"), "Áb");
  EXPECT_EQ(mode_for_intent_action("MoVe"), TransferMode::move);
  EXPECT_EQ(mode_for_intent_action("move "), TransferMode::copy);
  EXPECT_EQ(mode_for_intent_action(""), TransferMode::copy);
}

}  // namespace
}  // namespace varmello::core
