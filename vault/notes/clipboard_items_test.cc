/*
 * Exercises the clipboard functions against an opened vault, with a clock that the tests move by
 * hand so that exact update times can be expected. Rows that the functions themselves would not
 * write, such as tags that do not read, are put in with plain SQL. The tests go from creation and
 * update rules through revision times, list order and list limit to the starter items and the JSON
 * forms of the records.
 */
#include "vault/notes/clipboard_items.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ClipboardItemsTest : public testing::VaultTest {
 protected:
  // A vault without the starter items.
  VaultManager empty_vault() {
    // A new vault comes with starter items, which would take places in the lists that the tests
    // compare.
    auto vault = open_vault();
    exec(vault, "DELETE FROM clipboard_items");
    return vault;
  }
};

TEST_F(ClipboardItemsTest, CreationRules) {
  auto vault = empty_vault();
  // Longer than the 72 character limit, so the same string shows a derived title being cut and a
  // sent title being kept whole.
  const std::string hundred(100, 'z');
  const struct {
    CreateClipboardItemReq request;
    std::string title;
    std::string kind;
  } cases[] = {
      {{.content = "  first line  \r\nsecond"}, "first line", "text"},
      {{.content = "\nafter"}, "", "text"},
      {{.content = hundred}, std::string(72, 'z'), "text"},
      {{.title = hundred, .content = "x"}, hundred, "text"},
      {{.kind = " prompt ", .content = "x"}, "x", "prompt"},
      {{.kind = "  ", .content = "x"}, "x", "text"},
      {{.image_data = "data:image/png;base64,AA"}, "Vágólap elem", "text"},
  };
  for (const auto& c : cases) {
    auto item = create_clipboard_item(vault, c.request);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->title, c.title);
    EXPECT_EQ(item->kind, c.kind);
    // The title and kind are trimmed but the content is not: the first case keeps its outer spaces
    // and its "\r\n".
    EXPECT_EQ(item->content, c.request.content);
  }
  // Spaces around the app, workspace and scope go, while the tags keep their spaces, the empty
  // entry and the duplicate. The share scope is not sent and so shows its default.
  auto item = create_clipboard_item(vault, {.content = " c ",
                                            .source_app = " App ",
                                            .tags = {" a", "", " a"},
                                            .workspace_id = " w ",
                                            .sync_scope = " s "})
                  .value();
  EXPECT_TRUE(testing::has_shape(item.id, "clip_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(item.source_app, "App");
  EXPECT_EQ(item.workspace_id, "w");
  EXPECT_EQ(item.sync_scope, "s");
  EXPECT_EQ(item.share_scope, "private");
  EXPECT_EQ(item.tags, (std::vector<std::string>{" a", "", " a"}));
  EXPECT_EQ(item.created_at_ms, item.updated_at_ms);
  EXPECT_EQ(create_clipboard_item(vault, {.content = "   "}).error().message(),
            "A vágólap elem tartalma nem lehet üres.");
}

TEST_F(ClipboardItemsTest, UpdateStoresAsSentAndMovesToTheFront) {
  auto vault = empty_vault();
  auto first = create_clipboard_item(vault, {.content = "one"}).value();
  // The first item is made at kStartMs, the second at +1, and the update below runs at +2, so the
  // new time is simply the clock's.
  clock().advance(std::chrono::milliseconds(1));
  auto second = create_clipboard_item(vault, {.content = "two"}).value();
  clock().advance(std::chrono::milliseconds(1));
  // Creation writes tags as JSON, so text that does not read has to be put in directly.
  exec(vault, "UPDATE clipboard_items SET tags_json='oops' WHERE id='" + first.id + "'");
  auto touched = update_clipboard_item(vault, first.id, {}).value();
  EXPECT_EQ(touched.updated_at_ms, testing::kStartMs + 2);
  EXPECT_TRUE(touched.tags.empty());
  // Tags that do not read stay stored until a change sends tags.
  const std::string stored_tags =
      "SELECT tags_json FROM clipboard_items WHERE id='" + first.id + "'";
  EXPECT_EQ(query_text(vault, stored_tags), "oops");
  // The empty update gave the first item time +2 against +1 for the second, which had been ahead
  // of it.
  EXPECT_EQ(list_clipboard_items(vault).value().front().id, first.id);
  ASSERT_TRUE(update_clipboard_item(vault, first.id, {.tags = std::vector<std::string>{"n"}}));
  EXPECT_EQ(query_text(vault, stored_tags), R"(["n"])");

  // A null for `pinned` reads as no change here; the creation request refuses the same null, as
  // RecordJsonForms checks.
  auto request =
      base::json::read_json<UpdateClipboardItemReq>(R"({"kind":"","title":" t ","pinned":null})");
  ASSERT_TRUE(request) << request.error();
  auto changed = update_clipboard_item(vault, second.id, *request).value();
  // An update fills in no default: the empty kind stays empty, where creation would have made it
  // "text".
  EXPECT_EQ(changed.kind, "");
  EXPECT_EQ(changed.title, " t ");
  EXPECT_EQ(update_clipboard_item(vault, "clip_x", {}).error().message(),
            "Clipboard item clip_x not found");
  EXPECT_TRUE(delete_clipboard_item(vault, second.id).value());
  // The row is already gone, which is a plain false and not an error.
  EXPECT_FALSE(delete_clipboard_item(vault, second.id).value());
}

// An update's time moves past the stored one even within one millisecond or under a clock set
// back, so a copy of the item taken before the change (a snapshot import keeps the later or
// equal time) never wins over it.
TEST_F(ClipboardItemsTest, AnUpdateAlwaysMovesTheRevisionOn) {
  auto vault = empty_vault();
  // With step 0 the clock equals the stored time, with -5 it is behind it; both must give the
  // stored time plus one.
  for (const auto& [label, clock_step] :
       {std::pair{"same millisecond", 0}, std::pair{"clock set back", -5}}) {
    SCOPED_TRACE(label);
    auto item = create_clipboard_item(vault, {.content = "before"}).value();
    clock().advance(std::chrono::milliseconds(clock_step));
    auto changed = update_clipboard_item(vault, item.id, {.content = "after"}).value();
    EXPECT_EQ(changed.updated_at_ms, item.updated_at_ms + 1);
    // Ten milliseconds bring the clock past the stored time in both rounds (after the step back it
    // stands at +5 against a stored +1), so the update takes the clock's value again.
    clock().advance(std::chrono::milliseconds(10));
    auto later = update_clipboard_item(vault, item.id, {.pinned = true}).value();
    EXPECT_EQ(later.updated_at_ms, clock().now_ms());
  }
}

TEST_F(ClipboardItemsTest, ListingHoldsFiveHundredPinnedFirst) {
  auto vault = empty_vault();
  std::string oldest;
  // One item more than the list holds, each a millisecond newer than the last, so the item with k
  // 0 has to drop out.
  for (int k = 0; k < 501; ++k) {
    auto item = create_clipboard_item(vault, {.content = std::to_string(k)}).value();
    if (k == 0) oldest = item.id;
    clock().advance(std::chrono::milliseconds(1));
  }
  // `old_pinned` has a very early time and still must come first; its stored 5 reads as true. It
  // takes one of the 500 places, which leaves 499 for unpinned items. `broken` has text where a
  // creation time belongs.
  exec(vault,
       "INSERT INTO clipboard_items (id, content, pinned, created_at_ms, updated_at_ms) "
       "VALUES ('old_pinned', 'p', 5, 1, 1), ('broken', 'b', 0, 'x', 1)");
  auto items = list_clipboard_items(vault).value();
  ASSERT_EQ(items.size(), 500u);
  EXPECT_EQ(items.front().id, "old_pinned");
  EXPECT_TRUE(items.front().pinned);
  for (const auto& item : items) {
    EXPECT_NE(item.id, oldest);
    EXPECT_NE(item.id, "broken");
  }
  // An update reads the item before it writes, so a row that cannot be read is refused and left as
  // it is.
  EXPECT_FALSE(update_clipboard_item(vault, "broken", {}));
}

TEST_F(ClipboardItemsTest, StarterItemsComeOnceIntoANewVault) {
  {
    // The inner scope closes this vault before the next one opens on the same stored data.
    auto vault = open_vault();
    EXPECT_EQ(list_clipboard_items(vault).value().size(), 4u);
    const auto items = list_clipboard_items(vault).value();
    for (const auto& item : items) {
      EXPECT_TRUE(delete_clipboard_item(vault, item.id).value());
    }
  }
  // The table is empty but the vault is not new, so the starter items must not return; filling
  // whenever the table is empty would fail here.
  auto vault = open_vault();
  EXPECT_TRUE(list_clipboard_items(vault).value().empty());
}

TEST_F(ClipboardItemsTest, RecordJsonForms) {
  // Refused because `created_at_ms` is missing. The next record has it and leaves out the scopes,
  // which get their defaults.
  EXPECT_FALSE(base::json::read_json<ClipboardItemDto>(
      R"({"id":"i","kind":"k","title":"t","content":"c","updated_at_ms":1})"));
  auto item = base::json::read_json<ClipboardItemDto>(
      R"({"id":"i","kind":"k","title":"t","content":"c","created_at_ms":1,"updated_at_ms":1})");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->sync_scope, "default");
  EXPECT_EQ(item->share_scope, "private");
  // A negative time is refused and not wrapped round to a huge unsigned one.
  EXPECT_FALSE(base::json::read_json<ClipboardItemDto>(
      R"({"id":"i","kind":"k","title":"t","content":"c","created_at_ms":-1,"updated_at_ms":1})"));
  EXPECT_FALSE(base::json::read_json<CreateClipboardItemReq>(R"({"pinned":null})"));
}

// Items copied within one millisecond keep the order they were copied in, newest first, the
// pinned ones before the others.
TEST_F(ClipboardItemsTest, ItemsOfOneMillisecondListNewestCopiedFirst) {
  auto vault = empty_vault();
  std::vector<std::string> pinned;
  std::vector<std::string> unpinned;
  testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    // Pins k 1, 4, 7 and so on, so pinned and unpinned items are mixed in the order of making and
    // the list has to separate them.
    const bool pin = k % 3 == 1;
    auto id =
        create_clipboard_item(vault, {.content = std::to_string(k), .pinned = pin}).value().id;
    (pin ? pinned : unpinned).push_back(id);
    return id;
  });
  // The pinned group comes whole before the unpinned one, each with its newest first; within one
  // millisecond only the rowid can give that order.
  auto expected = testing::newest_made_first(pinned);
  for (const auto& id : testing::newest_made_first(unpinned)) expected.push_back(id);
  EXPECT_EQ(testing::ids_of(list_clipboard_items(vault).value()), expected);
}

}  // namespace
}  // namespace varmello::vault
