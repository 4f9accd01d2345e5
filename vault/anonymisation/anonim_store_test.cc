/*
 * Drives the store's free functions against a real vault and checks both the values they return
 * and the rows left behind. Tests on the fixture each begin with their own freshly initialised
 * vault, write through the upsert calls, then read back through the get, search and list calls.
 * Where all-or-nothing behaviour matters, they go below the store with raw SQL: a temporary
 * trigger makes one statement of a delete or upsert fail, and row counts show whether the item,
 * its search row and its links still agree. The code, masking and query-sanitising helpers are
 * pure functions and are tested without a vault.
 */
#include "vault/anonymisation/anonim_store.h"

#include <gtest/gtest.h>

#include "vault/anonymisation/anon_codes.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class AnonimStoreTest : public testing::VaultTest {
 protected:
  // Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a
  // function that returns a vault. A failed init is therefore reported, but the test goes on.
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  // The file name is padded on purpose so that trimming is exercised. The job id names a job that
  // no test creates, so these upserts also rely on items being accepted without a matching job
  // row.
  static UpsertAnonimItemReq item(std::string path, std::string markdown) {
    return UpsertAnonimItemReq{.job_id = "ajob_1",
                               .source_path = std::move(path),
                               .file_name = " a.txt ",
                               .ext = "txt",
                               .markdown_anonymized = std::move(markdown),
                               .tags = {"alpha", "beta"}};
  }
};

TEST_F(AnonimStoreTest, ItemUpsertFindsBySourcePathAndKeepsCreationTime) {
  VaultManager vault = unlocked_vault();
  // The padded path here and the bare path in the second upsert must meet in the same row, which
  // works only if the path is trimmed before the lookup and not just before storing.
  auto first = upsert_anonim_item(vault, item(" /data/a.txt ", "first text")).value();
  EXPECT_TRUE(first.id.starts_with("aitm_"));
  EXPECT_EQ(first.source_path, "/data/a.txt");
  EXPECT_EQ(first.file_name, "a.txt");
  EXPECT_EQ(first.face_mode, "none");
  auto second = upsert_anonim_item(vault, item("/data/a.txt", "second text")).value();
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.created_at_ms, first.created_at_ms);
  EXPECT_EQ(second.markdown_anonymized, "second text");
  auto found = search_anonim_items(vault, "second", std::nullopt, std::nullopt, 10).value();
  ASSERT_EQ(found.size(), 1u);
  // The replaced text has to leave the index as well; a stale search row would still find the item
  // by a word it no longer contains.
  EXPECT_TRUE(search_anonim_items(vault, "first", std::nullopt, std::nullopt, 10)->empty());
}

TEST_F(AnonimStoreTest, BlankPathOrNameIsRefusedBeforeAnyWrite) {
  VaultManager vault = unlocked_vault();
  // Each pair blanks one field and keeps the other valid, so both checks are proven separately.
  // The blanks are spaces, not empty strings, so the check must look at the trimmed value.
  for (auto [path, name] : {std::pair{"  ", "a"}, std::pair{"/a", "  "}}) {
    UpsertAnonimItemReq request = item(path, "x");
    request.file_name = name;
    auto result = upsert_anonim_item(vault, request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Palquinder item requires source_path and file_name");
  }
  // Without a query the search lists the latest items, so an empty answer means neither refused
  // request left a row.
  EXPECT_TRUE(search_anonim_items(vault, std::nullopt, std::nullopt, std::nullopt, 10)->empty());
}

TEST_F(AnonimStoreTest, OriginalsAreNeverStoredAndLinksFollowTheItem) {
  VaultManager vault = unlocked_vault();
  UpsertAnonimItemReq request = item("/data/b.txt", "[[QV:PERSON:1]]");
  // Three mappings cover the link rules: one with an original value, one with an empty id, and one
  // that repeats the first id with another field kind and an empty preview.
  request.entity_mappings = {
      {.token = "[[QV:PERSON:1]]",
       .anon_id = "QV-CID-1",
       .entity_kind = "person",
       .field_kind = "PERSON",
       .masked_preview = "An***na",
       .original = "Anna Kovács"},
      {.token = "t2", .anon_id = "", .entity_kind = "person", .field_kind = "EMAIL"},
      {.token = "t3",
       .anon_id = "QV-CID-1",
       .entity_kind = "person",
       .field_kind = "EMAIL",
       .masked_preview = ""}};
  auto stored = upsert_anonim_item(vault, request).value();
  ASSERT_EQ(stored.entity_mappings.size(), 3u);
  for (const auto& mapping : stored.entity_mappings) EXPECT_FALSE(mapping.original.has_value());
  // Searches for the unaccented start of the surname, so the check holds whether or not the JSON
  // writer escapes the accented letter.
  EXPECT_EQ(base::json::to_json(stored).find("Kov"), std::string::npos);
  auto links = list_anonim_entity_links(vault, 10).value();
  ASSERT_EQ(links.size(), 1u);  // one per pseudonymous id; the empty id gets none
  // The empty parentheses come from the third mapping. The first had the preview "An***na", so for
  // a repeated id the later mapping decides the label.
  EXPECT_EQ(links[0].display_label, "QV-CID-1 ()");
  EXPECT_EQ(links[0].source_item_id, stored.id);
  EXPECT_TRUE(delete_anonim_item(vault, stored.id).value());
  EXPECT_TRUE(list_anonim_entity_links(vault, 10)->empty());
  // Deleting an id that is already gone is a successful call answering false, not an error.
  EXPECT_FALSE(delete_anonim_item(vault, stored.id).value());
}

TEST_F(AnonimStoreTest, AFailedItemDeletionKeepsItsSearchRowAndLinks) {
  VaultManager vault = unlocked_vault();
  UpsertAnonimItemReq request = item("/data/d.txt", "kept words");
  request.entity_mappings = {{.token = "[[QV:PERSON:1]]",
                              .anon_id = "QV-CID-7",
                              .entity_kind = "person",
                              .field_kind = "PERSON",
                              .masked_preview = "B***"}};
  auto stored = upsert_anonim_item(vault, request).value();
  // The item's own row refuses to go, after its search row and links were already deleted.
  exec(vault,
       "CREATE TRIGGER keep_items BEFORE DELETE ON anonim_items "
       "BEGIN SELECT RAISE(ABORT, 'item row is held'); END");
  auto failed = delete_anonim_item(vault, stored.id);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().to_string().find("item row is held"), std::string::npos);
  // RAISE(ABORT) undoes only the statement that fired the trigger and leaves an open transaction
  // open. The search row and links deleted before it come back only because the whole deletion is
  // rolled back.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items"), 1);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_entity_links"), 1);
  EXPECT_EQ(search_anonim_items(vault, "kept", std::nullopt, std::nullopt, 10)->size(), 1u);

  // With the trigger gone the same call must succeed, which shows that the failed attempt left no
  // half-open state in the vault.
  exec(vault, "DROP TRIGGER keep_items");
  EXPECT_TRUE(delete_anonim_item(vault, stored.id).value());
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_entity_links"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items_fts"), 0);
}

// The item, its full-text row and its links go together: when the full-text row or the links
// refuse to go (here a trigger on the full-text table's content or on the links), the item
// stays whole, instead of being gone while its text stays searchable in the index or its links
// still point contacts at it.
TEST_F(AnonimStoreTest, AFailedDeletionOfTheSearchRowOrLinksKeepsTheItem) {
  VaultManager vault = unlocked_vault();
  // SQLite does not allow triggers on virtual tables, so the full-text case hooks the ordinary
  // table in which FTS5 keeps its content.
  for (std::string_view held : {"anonim_items_fts_content", "anonim_entity_links"}) {
    SCOPED_TRACE(held);
    UpsertAnonimItemReq request = item("/data/e.txt", "kept words");
    request.entity_mappings = {{.token = "[[QV:PERSON:1]]",
                                .anon_id = "QV-CID-8",
                                .entity_kind = "person",
                                .field_kind = "PERSON",
                                .masked_preview = "C***"}};
    auto stored = upsert_anonim_item(vault, request).value();
    exec(vault, "CREATE TRIGGER hold_rows BEFORE DELETE ON " + std::string(held) +
                    " BEGIN SELECT RAISE(ABORT, 'rows are held'); END");
    auto failed = delete_anonim_item(vault, stored.id);
    // Dropped before the checks because the deletion at the end of the round must succeed, and the
    // next round creates a trigger of the same name.
    exec(vault, "DROP TRIGGER hold_rows");
    EXPECT_FALSE(failed.has_value());
    // The exact counts of 1 depend on each round ending with a successful deletion, so the second
    // round starts from empty tables.
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items"), 1);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items_fts"), 1);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_entity_links"), 1);
    EXPECT_EQ(search_anonim_items(vault, "kept", std::nullopt, std::nullopt, 10)->size(), 1u);

    EXPECT_TRUE(delete_anonim_item(vault, stored.id).value());
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items_fts"), 0);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_entity_links"), 0);
  }
}

// An item is stored with its links or not at all: when a link refuses to be written (here a
// trigger on the links), the item is not stored without the links that tie its pseudonymous ids
// to their contacts, and an item stored before keeps its earlier text and links.
TEST_F(AnonimStoreTest, AnUpsertWhoseLinksCannotBeWrittenStoresNothing) {
  VaultManager vault = unlocked_vault();
  UpsertAnonimItemReq request = item("/data/f.txt", "first words");
  request.entity_mappings = {{.token = "[[QV:PERSON:1]]",
                              .anon_id = "QV-CID-9",
                              .entity_kind = "person",
                              .field_kind = "PERSON",
                              .masked_preview = "D***"}};
  auto stored = upsert_anonim_item(vault, request).value();
  exec(vault,
       "CREATE TRIGGER hold_links BEFORE INSERT ON anonim_entity_links "
       "BEGIN SELECT RAISE(ABORT, 'links are held'); END");
  // Two refusals are tried under the same trigger: `again` would overwrite the stored item, and
  // `fresh`, with its new path, would add a second one.
  UpsertAnonimItemReq again = request;
  again.markdown_anonymized = "second words";
  auto refused = upsert_anonim_item(vault, again);
  UpsertAnonimItemReq fresh = request;
  fresh.source_path = "/data/g.txt";
  auto refused_new = upsert_anonim_item(vault, fresh);
  exec(vault, "DROP TRIGGER hold_links");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().to_string().find("links are held"), std::string::npos);
  EXPECT_FALSE(refused_new.has_value());
  // A count of 2 would mean the new item was kept without its link. The checks below cover the
  // other case: the old text is still stored, and the refused text did not reach the index.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_items"), 1);
  EXPECT_EQ(get_anonim_item(vault, stored.id).value()->markdown_anonymized, "first words");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM anonim_entity_links"), 1);
  EXPECT_EQ(search_anonim_items(vault, "second", std::nullopt, std::nullopt, 10)->size(), 0u);
}

TEST_F(AnonimStoreTest, FaceFieldsSurviveAPlainUpsertAndTheUpdateOverwritesThem) {
  VaultManager vault = unlocked_vault();
  auto stored = upsert_anonim_item(vault, item("/data/c.png", "")).value();
  auto redacted =
      update_anonim_item_face_redaction(vault, stored.id, " /out/c.redacted.png ", 2, 2, "pixelate")
          .value();
  ASSERT_TRUE(redacted.has_value());
  EXPECT_EQ(redacted->redacted_image_path, "/out/c.redacted.png");
  // This request says nothing about faces. An upsert must leave the stored face values alone, or
  // importing the same file again would lose the record of its redacted image.
  auto again = upsert_anonim_item(vault, item("/data/c.png", "")).value();
  EXPECT_EQ(again.face_count, 2u);
  EXPECT_EQ(again.face_mode, "pixelate");
  // A blank mode is trimmed and stored as an empty string; it does not fall back to the "none"
  // that a new item starts with.
  auto cleared = update_anonim_item_face_redaction(vault, stored.id, "", 0, 0, " ").value();
  EXPECT_EQ(cleared->face_mode, "");
  // An unknown id yields a successful result holding no item, so callers must check the optional
  // as well as the result.
  EXPECT_FALSE(update_anonim_item_face_redaction(vault, "aitm_none", "", 0, 0, "").value());
}

TEST_F(AnonimStoreTest, SearchFiltersApplyAfterTheQuery) {
  VaultManager vault = unlocked_vault();
  UpsertAnonimItemReq image = item("/data/d.png", "invoice paper");
  image.media_kind = "image";
  image.job_id = "ajob_2";
  (void)upsert_anonim_item(vault, image).value();
  (void)upsert_anonim_item(vault, item("/data/e.txt", "invoice letter")).value();
  // "!!" contains no word, so the search falls back to the latest items. The media kind "all" and
  // a blank job id both mean no filter, which leaves both items.
  EXPECT_EQ(search_anonim_items(vault, "!!", "all", "  ", 10)->size(), 2u);
  // The prefix "invo" matches both texts and the limit of 10 lets both through, so it is the media
  // filter that reduces two rows to one.
  EXPECT_EQ(search_anonim_items(vault, "invo", "image", std::nullopt, 10)->size(), 1u);
  EXPECT_EQ(search_anonim_items(vault, "invoice", std::nullopt, "ajob_1", 10)->size(), 1u);
  // The inner quote is removed rather than treated as a word break, so this searches for "invoice"
  // and finds both items.
  EXPECT_EQ(search_anonim_items(vault, "inv\"oice", std::nullopt, std::nullopt, 10)->size(), 2u);
  // A limit of 0 is raised to 1, so one of the two items comes back instead of an empty list.
  EXPECT_EQ(search_anonim_items(vault, std::nullopt, std::nullopt, std::nullopt, 0)->size(), 1u);
}

TEST_F(AnonimStoreTest, RehydrationRestoresWhileUnlocked) {
  VaultManager vault = unlocked_vault();
  // The session id is what ties the two halves together: redaction files the real values under it,
  // and the item stores only the tokenised text and this id. Rehydration needs the same id in both
  // places.
  const std::string session = "yw_pii_anon_test";
  auto redacted = redact_for_ai(vault, "Mail anna@pelda.hu now", PiiRedactionPolicy{},
                                std::string_view(session))
                      .value();
  UpsertAnonimItemReq request = item("/data/f.txt", redacted.redacted_text);
  request.pii_session_id = session;
  auto stored = upsert_anonim_item(vault, request).value();
  EXPECT_EQ(stored.markdown_anonymized.find("anna@"), std::string::npos);
  EXPECT_EQ(rehydrate_anonim_item(vault, stored.id).value(), "Mail anna@pelda.hu now");
  EXPECT_FALSE(rehydrate_anonim_item(vault, "aitm_missing").value().has_value());
}

TEST_F(AnonimStoreTest, JobUpsertKeepsStoredRootAndClampsLists) {
  VaultManager vault = unlocked_vault();
  auto job = upsert_anonim_job(vault, {.root_path = " /a ", .status = "running"}).value();
  EXPECT_TRUE(job.id.starts_with("ajob_"));
  EXPECT_EQ(job.root_path, "/a");
  // The two roots differ on purpose. The returned job carries the requested "/b", while the stored
  // row, read through the list below, keeps "/a" and takes only the new status. Code that needs
  // the stored root must read it back.
  auto again =
      upsert_anonim_job(vault, {.id = job.id, .root_path = "/b", .status = "completed"}).value();
  EXPECT_EQ(again.root_path, "/b");
  (void)upsert_anonim_job(vault, {.root_path = "/c"}).value();
  auto jobs = list_anonim_jobs(vault, 1000).value();
  ASSERT_EQ(jobs.size(), 2u);
  // Looked up by id because the list is ordered by latest change and the "/c" job was written
  // last.
  auto stored = std::find_if(jobs.begin(), jobs.end(), [&](auto& j) { return j.id == job.id; });
  EXPECT_EQ(stored->root_path, "/a");
  EXPECT_EQ(stored->status, "completed");
  EXPECT_EQ(list_anonim_jobs(vault, 0)->size(), 1u);
}

TEST(AnonCodes, StableIdsAndMaskedPreviews) {
  std::array<std::uint8_t, 32> salt{};
  salt[0] = 7;
  const std::string id = stable_anon_code("QV-CID", "Anna Kovács", salt);
  // Six characters of prefix, one hyphen and eight of code, 15 in total.
  EXPECT_EQ(id.size(), 6u + 1u + 8u);
  EXPECT_TRUE(id.starts_with("QV-CID-"));
  // Upper and lower case give the same code, accented letters included, so one name written in two
  // ways keeps one pseudonym.
  EXPECT_EQ(id, stable_anon_code("QV-CID", "ANNA KOVÁCS", salt));
  // Changing a single salt byte must change the code; codes made under different salts cannot be
  // matched with each other.
  salt[0] = 8;
  EXPECT_NE(id, stable_anon_code("QV-CID", "Anna Kovács", salt));
  // " Anna " trims to four characters and is masked completely, while the five of "Ágnes" show two
  // at each end. The count is in characters, not bytes: "Á" takes two bytes in UTF-8, so a byte
  // count would show "Á" alone at the front. An empty value gives the same mask as a short one.
  for (auto [value, preview] :
       {std::pair{" Anna ", "***"}, std::pair{"Ágnes", "Ág***es"}, std::pair{"", "***"}}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(mask_preview(value), preview);
  }
}

// Full-text syntax typed into the search (operators, column filters, quotes, a NUL) is read as
// words to find: the search answers, with the literal meaning.
TEST_F(AnonimStoreTest, FullTextSyntaxInTheQueryIsSearchedAsWords) {
  VaultManager vault = unlocked_vault();
  (void)upsert_anonim_item(vault, item("/data/d.txt", "invoice paper")).value();
  (void)upsert_anonim_item(vault, item("/data/e.txt", "invoice letter")).value();
  // The zeros come from operators being required as words: "invoice OR nothing" needs "OR" and
  // "nothing" in the item too. Punctuation at the edges is stripped, so "^invoice" finds both
  // items. The explicit lengths keep the NUL inside the string. An inner NUL acts as a space
  // within a phrase: "invoice paper" matches one item, "inv oice" none. A lone NUL leaves no word
  // and lists both items.
  const struct {
    std::string query;
    std::size_t found;
  } kCases[] = {
      {"invoice OR nothing", 0},
      {"NOT paper", 0},
      {"invoice NOT paper", 0},
      {"markdown_anonymized:paper", 0},
      {"file_name : a", 0},
      {"NEAR(invoice letter)", 0},
      {"(invoice) AND", 0},
      {"paper*", 1},
      {"^invoice", 2},
      {"\"invoice", 2},
      {"invoice\"\"", 2},
      {"{markdown_anonymized} letter", 0},
      {std::string("invoice\0paper", 13), 1},
      {std::string("inv\0oice", 8), 0},
      {std::string("\0", 1), 2},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    auto found = search_anonim_items(vault, test.query, std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->size(), test.found);
  }
}

// A word of only hyphens or underscores holds nothing the index can find: it is left out of
// the query instead of making every item miss it.
TEST_F(AnonimStoreTest, AStandaloneHyphenOrUnderscoreIsNoWordToFind) {
  VaultManager vault = unlocked_vault();
  ASSERT_TRUE(upsert_anonim_item(vault, item("/data/q3.txt", "Q3 draft invoice")).has_value());
  // Leaving out the lone marks must not loosen the rest: "draft - letter" still finds nothing
  // because "letter" is missing. " - " has no word left and lists the latest items, here the
  // single one.
  const struct {
    std::string query;
    std::size_t found;
  } kCases[] = {
      {"Q3 - draft", 1}, {"invoice _ draft", 1}, {"-- q3 -_- invoice", 1},
      {"-draft", 1},     {"draft - letter", 0},  {" - ", 1},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    auto found = search_anonim_items(vault, test.query, std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->size(), test.found);
  }
  EXPECT_EQ(sanitize_anonim_fts("Q3 - draft _"), "\"Q3\"* AND \"draft\"*");
  EXPECT_FALSE(sanitize_anonim_fts(" -_- ").has_value());
}

TEST(AnonimFts, SanitizeMakesPrefixPhrases) {
  // Each word ends up inside double quotes, so a quote left within it would close the phrase
  // early; k"ov becomes kov.
  EXPECT_EQ(sanitize_anonim_fts("  (Anna)  k\"ov,  "), "\"Anna\"* AND \"kov\"*");
  EXPECT_FALSE(sanitize_anonim_fts(" ... !! ").has_value());
  // The length of 8 counts the seven written characters and the literal's own terminating NUL.
  // NULs at the edges are stripped and the one in the middle becomes a space, giving a two-word
  // phrase.
  EXPECT_EQ(sanitize_anonim_fts(std::string("\0An\0na\0", 8)), "\"An na\"*");
}

// Jobs, items and links written within one millisecond keep the order they were written in,
// newest first, in every list of the store (the bounded lists keep the newest).
TEST_F(AnonimStoreTest, ListsKeepRowsOfOneMillisecondNewestWrittenFirst) {
  VaultManager vault = unlocked_vault();
  // The root path differs for each k. The 66 jobs stay under the list's cap of 200, so the
  // comparison covers the complete order and not just its newest part.
  const auto jobs = testing::make_rows_in_shared_milliseconds(clock(), 66, 3, [&](int k) {
    return upsert_anonim_job(vault, {.root_path = "/data/" + std::to_string(k)}).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_anonim_jobs(vault, 200).value()),
            testing::newest_made_first(jobs));

  // Each k needs its own path and its own pseudonymous id: a repeated path would update an earlier
  // item, and a repeated id would share one link. The 100 rows fit both the 300 cap on items and
  // the 500 cap on links.
  const auto items = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    auto request = item("/data/" + std::to_string(k) + ".txt", "shared words");
    request.entity_mappings = {{.token = "[[QV:PERSON:1]]",
                                .anon_id = "QV-CID-" + std::to_string(k),
                                .entity_kind = "person",
                                .field_kind = "PERSON"}};
    return upsert_anonim_item(vault, request).value().id;
  });
  const auto newest_first = testing::newest_made_first(items);
  // Listing and word search are both checked, since matches found through the index must follow
  // the same newest-first order as the plain list.
  const struct {
    const char* list;
    std::optional<std::string_view> query;
  } searches[] = {{"latest items", std::nullopt}, {"items found by a word", "shared"}};
  for (const auto& search : searches) {
    SCOPED_TRACE(search.list);
    EXPECT_EQ(
        testing::ids_of(
            search_anonim_items(vault, search.query, std::nullopt, std::nullopt, 300).value()),
        newest_first);
  }
  // Links are compared by the item they point to. Each item has exactly one link, so the expected
  // order is that of the items.
  const auto links = list_anonim_entity_links(vault, 500).value();
  std::vector<std::string> linked;
  for (const auto& link : links) {
    linked.push_back(link.source_item_id);
  }
  EXPECT_EQ(linked, newest_first);
}

}  // namespace
}  // namespace varmello::vault
