#include "vault/knowledge/brain_docs.h"

#include <gtest/gtest.h>

#include "vault/knowledge/brain_search.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class BrainDocsTest : public testing::VaultTest {
 protected:
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  static IngestBrainDocReq request(std::string uri, std::string markdown) {
    return IngestBrainDocReq{.source_kind = " manual ",
                             .source_uri = std::move(uri),
                             .source_machine = " ws-01 ",
                             .title = " Report ",
                             .mime_or_ext = " md ",
                             .markdown = std::move(markdown),
                             .sensitivity = " restricted ",
                             .tags = {"a", "b"}};
  }
};

TEST_F(BrainDocsTest, IngestRedactsStoresTrimmedFieldsAndRehydratesWhileUnlocked) {
  VaultManager vault = unlocked_vault();
  const std::string text = "Írj Annának: anna.kovacs@pelda.hu, tel +36 30 123 4567.";
  auto doc = ingest_brain_document(vault, request(" local:///a.md ", text)).value();
  EXPECT_TRUE(doc.id.starts_with("bdoc_")) << doc.id;
  EXPECT_EQ(doc.id.size(), 5u + 32u);
  EXPECT_TRUE(doc.pii_session_id.starts_with("yw_pii_"));
  EXPECT_EQ(doc.source_uri, "local:///a.md");
  EXPECT_EQ(doc.source_kind, "manual");
  EXPECT_EQ(doc.source_machine, "ws-01");
  EXPECT_EQ(doc.title, "Report");
  EXPECT_EQ(doc.mime_or_ext, "md");
  EXPECT_EQ(doc.sensitivity, "restricted");
  EXPECT_EQ(doc.byte_size, text.size());
  EXPECT_EQ(doc.content_blake3.size(), 64u);
  EXPECT_EQ(doc.markdown_anonymized.find("anna.kovacs@pelda.hu"), std::string::npos);
  EXPECT_NE(doc.markdown_anonymized.find("[[QV:"), std::string::npos);
  EXPECT_GE(doc.pii_tokens_count, 2u);
  EXPECT_EQ(query_text(vault, "SELECT tags FROM brain_docs_fts"), "a b");
  // The clear text is nowhere in the database file's tables.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM brain_docs WHERE markdown_anonymized LIKE "
                      "'%anna.kovacs%'"),
            0);

  auto back = rehydrate_brain_doc(vault, doc.id).value();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rehydrated_markdown, text);
  EXPECT_TRUE(back->vault_unlocked);

  vault.lock();
  back = rehydrate_brain_doc(vault, doc.id).value();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rehydrated_markdown, doc.markdown_anonymized);
  EXPECT_FALSE(back->vault_unlocked);
  EXPECT_FALSE(rehydrate_brain_doc(vault, "bdoc_none").value());
}

TEST_F(BrainDocsTest, ReingestionKeepsOneDocumentPerUri) {
  VaultManager vault = unlocked_vault();
  auto first = ingest_brain_document(vault, request("u://1", "hello one")).value();
  clock().advance(std::chrono::milliseconds(1000));
  auto same = ingest_brain_document(vault, request("u://1", "hello one")).value();
  EXPECT_EQ(same, first);  // unchanged content: not rewritten

  auto forced_request = request("u://1", "hello one");
  forced_request.force_reindex = true;
  auto forced = ingest_brain_document(vault, forced_request).value();
  EXPECT_EQ(forced.id, first.id);
  EXPECT_EQ(forced.pii_session_id, first.pii_session_id);
  EXPECT_EQ(forced.indexed_at_ms, first.indexed_at_ms);
  EXPECT_EQ(forced.updated_at_ms, first.updated_at_ms + 1000);

  auto changed_request = request("u://1", "hello two b@pelda.hu");
  changed_request.sensitivity = "Confidential";
  changed_request.tags = {"x"};
  changed_request.byte_size = 7;
  auto changed = ingest_brain_document(vault, changed_request).value();
  EXPECT_EQ(changed.id, first.id);
  EXPECT_EQ(changed.sensitivity, "internal");
  EXPECT_EQ(changed.tags, std::vector<std::string>{"x"});
  EXPECT_EQ(changed.byte_size, 7u);
  EXPECT_EQ(changed.pii_tokens_count, 1u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 1);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs_fts"), 1);
  EXPECT_EQ(query_text(vault, "SELECT tags FROM brain_docs_fts"), "x");
}

TEST_F(BrainDocsTest, RefusesBlankTitleOrUri) {
  VaultManager vault = open_vault();
  auto blank_title = request("u://1", "x");
  blank_title.title = " \t";
  auto refused = ingest_brain_document(vault, blank_title);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Brain document requires both title and source_uri");
  EXPECT_FALSE(ingest_brain_document(vault, request("  ", "x")));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 0);
}

TEST_F(BrainDocsTest, DeleteStatsAndAccess) {
  VaultManager vault = unlocked_vault();
  auto empty = brain_stats(vault).value();
  EXPECT_EQ(empty.total_docs, 0u);
  EXPECT_TRUE(empty.by_source.empty());

  auto a = ingest_brain_document(vault, request("u://a", "alpha c@pelda.hu")).value();
  auto b_request = request("u://b", "beta");
  b_request.source_kind = "local_file";
  auto b = ingest_brain_document(vault, b_request).value();
  exec(vault, "UPDATE brain_docs SET byte_size=-5 WHERE id='" + b.id + "'");
  auto stats = brain_stats(vault).value();
  EXPECT_EQ(stats.total_docs, 2u);
  EXPECT_EQ(stats.total_bytes, a.byte_size);
  EXPECT_EQ(stats.total_pii_tokens, 1u);
  EXPECT_EQ(stats.by_source,
            (std::map<std::string, std::uint64_t>{{"local_file", 1}, {"manual", 1}}));
  EXPECT_TRUE(stats.vault_unlocked);

  clock().advance(std::chrono::milliseconds(5));
  auto updated =
      update_brain_doc_access(vault, a.id, {.sensitivity = "public", .allowed_role_ids = {"r1"}})
          .value();
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->sensitivity, "public");
  EXPECT_EQ(updated->allowed_role_ids, std::vector<std::string>{"r1"});
  EXPECT_EQ(updated->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(updated->updated_at_ms, a.updated_at_ms + 5);
  updated = update_brain_doc_access(
                vault, a.id, {.sensitivity = "internal", .tags = std::vector<std::string>{"z"}})
                .value();
  EXPECT_EQ(updated->tags, std::vector<std::string>{"z"});
  EXPECT_EQ(query_text(vault, "SELECT tags FROM brain_docs_fts WHERE doc_id='" + a.id + "'"), "z");
  EXPECT_FALSE(update_brain_doc_access(vault, "nope", {.sensitivity = "public"}).value());

  // A damaged list column reads as empty; the document is still there.
  exec(vault, "UPDATE brain_docs SET tags_json='{bad' WHERE id='" + a.id + "'");
  auto damaged = get_brain_doc(vault, a.id).value();
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->tags.empty());

  EXPECT_TRUE(delete_brain_doc(vault, a.id).value());
  EXPECT_FALSE(delete_brain_doc(vault, a.id).value());
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs_fts"), 1);
}

// A search through the full-text index that finds exactly `doc`.
bool search_finds(VaultManager& vault, const BrainDocDto& doc, const std::string& word) {
  auto found =
      search_brain_docs(vault, word, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10)
          .value();
  return found.size() == 1 && found.front().id == doc.id;
}

// Makes the full-text table refuse `verb` (INSERT or DELETE) of its rows, through its content
// table, as a full disk or a damaged index would (the table reports a constraint failure).
void hold_full_text(VaultManager& vault, std::string_view verb) {
  testing::VaultTest::exec(vault, "CREATE TRIGGER hold_fts BEFORE " + std::string(verb) +
                                      " ON brain_docs_fts_content "
                                      "BEGIN SELECT RAISE(ABORT, 'full-text row is held'); END");
}

// New tags go into the document and its full-text row together: when the full-text row refuses
// them, the document keeps its old tags and access, so a search by tag never disagrees with it.
TEST_F(BrainDocsTest, AccessUpdateWhoseFullTextRowFailsChangesNothing) {
  VaultManager vault = unlocked_vault();
  auto doc = ingest_brain_document(vault, request("u://held", "kept words")).value();
  hold_full_text(vault, "INSERT");
  auto retagged = update_brain_doc_access(
      vault, doc.id, {.sensitivity = "public", .tags = std::vector<std::string>{"fresh"}});
  exec(vault, "DROP TRIGGER hold_fts");
  ASSERT_FALSE(retagged.has_value());
  auto kept = get_brain_doc(vault, doc.id).value();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kept->sensitivity, "restricted");
  EXPECT_TRUE(search_finds(vault, doc, "a"));

  retagged = update_brain_doc_access(
      vault, doc.id, {.sensitivity = "public", .tags = std::vector<std::string>{"fresh"}});
  ASSERT_TRUE(retagged.has_value());
  EXPECT_TRUE(search_finds(vault, doc, "fresh"));
}

// A document and its full-text row go together: when the full-text row cannot be deleted, the
// document stays, instead of being gone while its text stays behind in the index.
TEST_F(BrainDocsTest, DeleteWhoseFullTextRowFailsKeepsTheDocument) {
  VaultManager vault = unlocked_vault();
  auto doc = ingest_brain_document(vault, request("u://held", "kept words")).value();
  hold_full_text(vault, "DELETE");
  auto deleted = delete_brain_doc(vault, doc.id);
  exec(vault, "DROP TRIGGER hold_fts");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_TRUE(get_brain_doc(vault, doc.id).value());
  EXPECT_TRUE(search_finds(vault, doc, "kept"));

  EXPECT_TRUE(delete_brain_doc(vault, doc.id).value());
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs_fts"), 0);
}

// A stored document's text written back (a summary appended) rewrites that document only: for a
// source whose document is gone it stores nothing, rather than a new document.
TEST_F(BrainDocsTest, AWriteBackOfAStoredDocumentNeedsTheDocument) {
  VaultManager vault = unlocked_vault();
  const AlreadyRedacted write_back{.stored_document_only = true};
  auto back = request("u://back", "first words");
  back.force_reindex = true;
  auto refused = ingest_brain_document(vault, back, write_back);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::not_found);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 0);

  auto doc = ingest_brain_document(vault, request("u://back", "first words")).value();
  back.markdown = "first words, summarised";
  auto rewritten = ingest_brain_document(vault, back, write_back);
  ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
  EXPECT_EQ(rewritten->id, doc.id);
  EXPECT_EQ(rewritten->markdown_anonymized, "first words, summarised");
}

// An ingestion whose commit fails (a full disk at the write-ahead log, or here a deferred
// constraint that only the commit checks) is rolled back: the document is not left visible on
// the shared connection as if stored, and the next write of any module still starts its own
// transaction instead of finding this one open.
TEST_F(BrainDocsTest, AnIngestionWhoseCommitFailsLeavesNoTransactionOpen) {
  VaultManager vault = unlocked_vault();
  exec(vault,
       "PRAGMA foreign_keys=ON; "
       "CREATE TABLE held_parent (id INTEGER PRIMARY KEY); "
       "CREATE TABLE held_child (parent INTEGER REFERENCES held_parent(id) "
       "DEFERRABLE INITIALLY DEFERRED); "
       "CREATE TRIGGER hold_commit AFTER INSERT ON brain_docs "
       "BEGIN INSERT INTO held_child VALUES (1); END");
  auto failed = ingest_brain_document(vault, request("u://commit", "words of the failed one"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs_fts"), 0);

  exec(vault, "DROP TRIGGER hold_commit");
  auto stored = ingest_brain_document(vault, request("u://next", "words of the next one"));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM brain_docs"), 1);
  EXPECT_TRUE(search_finds(vault, *stored, "next"));
}

}  // namespace
}  // namespace varmello::vault
