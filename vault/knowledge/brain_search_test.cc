#include "vault/knowledge/brain_search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"

#include "vault/knowledge/brain_bm25_internal.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class BrainSearchTest : public testing::VaultTest {
 protected:
  static BrainDocDto add(VaultManager& vault, std::string uri, std::string title,
                         std::string markdown, std::string sensitivity = "internal",
                         std::vector<std::string> roles = {}, std::vector<std::string> agents = {},
                         std::string kind = "manual") {
    auto doc = ingest_brain_document(vault, {.source_kind = std::move(kind),
                                             .source_uri = std::move(uri),
                                             .title = std::move(title),
                                             .markdown = std::move(markdown),
                                             .sensitivity = std::move(sensitivity),
                                             .allowed_role_ids = std::move(roles),
                                             .allowed_agent_ids = std::move(agents)});
    EXPECT_TRUE(doc) << doc.error();
    return doc.value_or(BrainDocDto{});
  }
  static std::vector<std::string> titles(VaultManager& vault, std::optional<std::string> q,
                                         std::optional<std::string> kind = {},
                                         std::optional<std::string> sens = {},
                                         std::optional<std::string> agent = {},
                                         std::optional<std::string> role = {},
                                         std::uint64_t limit = 100) {
    auto found = search_brain_docs(vault, q, kind, sens, agent, role, limit);
    EXPECT_TRUE(found) << found.error();
    std::vector<std::string> out;
    for (const auto& doc : found.value_or(std::vector<BrainDocDto>{})) out.push_back(doc.title);
    return out;
  }
  // 450 documents "d1".."d450" titled "t1".."t450", each with `markdown` and updated at its
  // number in ms, written in one SQL batch (no ingest per document); `then` runs in the same batch.
  static void add_450(VaultManager& vault, const std::string& markdown,
                      const std::string& then = {}) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<450) "
        "INSERT INTO brain_docs (id, source_kind, source_uri, title, markdown_anonymized, "
        "pii_session_id, indexed_at_ms, updated_at_ms) SELECT 'd'||i, 'manual', 'u://'||i, "
        "'t'||i, '" +
        markdown + "', 's', i, i FROM n;" + then));
  }
  using Titles = std::vector<std::string>;
};

TEST(SanitizeFtsQuery, QuotesEveryWordAsAPrefix) {
  EXPECT_EQ(sanitize_fts_query("  hello  wo\"rld! "), "\"hello\"* AND \"world\"*");
  EXPECT_EQ(sanitize_fts_query("cats OR dogs"), "\"cats\"* AND \"OR\"* AND \"dogs\"*");
  EXPECT_EQ(sanitize_fts_query("(árvíztűrő)"), "\"árvíztűrő\"*");
  EXPECT_EQ(sanitize_fts_query("!!!"), std::nullopt);
  EXPECT_EQ(sanitize_fts_query(""), std::nullopt);
  EXPECT_EQ(sanitize_fts_query(std::string("\0nor\0dic\0", 9)), "\"nor dic\"*");
}

TEST_F(BrainSearchTest, FullTextThenSubstringFallback) {
  VaultManager vault = open_vault();
  add(vault, "u://1", "Budget", "quarterly budget for the nordic office");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://2", "Roadmap", "the roadmap mentions budget cuts!!! and Ágnes");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://3", "Minutes", "meeting minutes, 100% attendance");

  EXPECT_EQ(titles(vault, std::nullopt, {}, {}, {}, {}, 0), Titles{"Minutes"});
  EXPECT_EQ(titles(vault, "budg").size(), 2u);
  EXPECT_EQ(titles(vault, "nordic budget").size(), 1u);
  // Words in different documents: no full-text hit, then the substring finds none either.
  EXPECT_EQ(titles(vault, "nordic roadmap"), Titles{});
  EXPECT_EQ(titles(vault, "!!!"), Titles{"Roadmap"});
  EXPECT_EQ(titles(vault, "100%"), Titles{"Minutes"});
  // The query's own "%" and "_" keep their wildcard meaning in the substring fallback.
  for (const char* wildcard : {"%", "_"}) {
    EXPECT_EQ(titles(vault, wildcard), (Titles{"Minutes", "Roadmap", "Budget"})) << wildcard;
  }
  EXPECT_EQ(titles(vault, "ro_dm%ts"), Titles{"Roadmap"});
  EXPECT_EQ(titles(vault, "MEETING MINUTES,"), Titles{"Minutes"});
  // A substring that no text holds, accented or not, finds nothing.
  EXPECT_EQ(titles(vault, "xágnes"), Titles{});
  EXPECT_EQ(titles(vault, std::nullopt, " all "), (Titles{"Minutes", "Roadmap", "Budget"}));
  EXPECT_EQ(titles(vault, std::nullopt, "All"), Titles{});
}

// Each document of an answer is its whole stored row, whatever the text's length (none, a few
// bytes, a few more than a string holds inside itself, about one and many memory pages, accented
// letters across the pages' edges), by a word search and by the newest-first list; a text stored as
// a blob fails the answer as it fails the store's own reading.
TEST_F(BrainSearchTest, EachAnswerCarriesTheWholeStoredDocument) {
  VaultManager vault = open_vault();
  const std::string accented = "árvíztűrő tükörfúrógép ";  // two bytes a letter here and there
  // Between 16 and 30 bytes, a string grows from its inner buffer to twice that buffer's size.
  std::vector<std::string> texts = {"", "alpha", "alpha and twenty bytes",
                                    std::string(16383, 'a') + " alpha"};
  for (const std::size_t bytes :
       {std::size_t{16384}, std::size_t{4096 * 25 + 3}, std::size_t{300'000}}) {
    std::string text = "alpha ";
    while (text.size() < bytes) text += accented;
    texts.push_back(text);
  }
  const auto insert = [&](const std::string& id, const std::string& value,
                          const std::string& text) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    db::Connection& connection = lock.connection();
    EXPECT_TRUE(connection.execute(
        "INSERT INTO brain_docs (id, source_kind, source_uri, title, markdown_anonymized, "
        "pii_session_id, tags_json, indexed_at_ms, updated_at_ms) VALUES (?1, 'manual', ?2, ?3, " +
            value + ", 's', '[\"t\"]', ?5, ?5)",
        id, "u://" + id, "alpha " + id, text, std::int64_t(id.size())));
    EXPECT_TRUE(connection.execute(
        "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
        "VALUES (?1, ?2, ?3, '', ?4)",
        id, "alpha " + id, text, "u://" + id));
  };
  for (std::size_t i = 0; i < texts.size(); ++i) insert("d" + std::to_string(i), "?4", texts[i]);
  const std::optional<std::string> kQueries[] = {"alpha", std::nullopt};
  for (const auto& query : kQueries) {
    SCOPED_TRACE(query.value_or("(every document)"));
    auto found = search_brain_docs(vault, query, {}, {}, {}, {}, 100);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), texts.size());
    for (const BrainDocDto& doc : *found) {
      SCOPED_TRACE(doc.id);
      const auto stored = get_brain_doc(vault, doc.id);
      ASSERT_TRUE(stored) << stored.error();
      ASSERT_TRUE(*stored);
      EXPECT_EQ(doc.markdown_anonymized.size(), (*stored)->markdown_anonymized.size());
      EXPECT_TRUE(doc == **stored);
      EXPECT_EQ(doc.tags, std::vector<std::string>{"t"});
    }
  }
  insert("blob", "CAST(?4 AS BLOB)", texts.back());
  const auto stored = get_brain_doc(vault, "blob");
  ASSERT_FALSE(stored);
  for (const auto& query : kQueries) {
    SCOPED_TRACE(query.value_or("(every document)"));
    const auto found = search_brain_docs(vault, query, {}, {}, {}, {}, 100);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), stored.error().message());
  }
}

// Full-text syntax typed into the search (operators, column filters, quotes, a NUL) is read as
// words to find: the search answers, with the literal meaning (and falls back on the whole
// text as a substring when the words are not found).
TEST_F(BrainSearchTest, FullTextSyntaxInTheQueryIsSearchedAsWords) {
  VaultManager vault = open_vault();
  add(vault, "u://1", "Budget", "quarterly budget for the nordic office");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://2", "Roadmap", "the roadmap mentions budget cuts");
  const struct {
    std::string query;
    Titles found;
  } kCases[] = {
      {"budget OR nothing", {}},
      {"budget NOT nordic", {}},
      {"title:budget", {}},
      {"NEAR(budget nordic)", {}},
      {"{title} budget", {}},
      {"(nordic) office)", {"Budget"}},
      {"^nordic*", {"Budget"}},
      {"\"budget cuts", {"Roadmap"}},
      {std::string("nordic\0office", 13), {"Budget"}},
      {std::string("mentions\0", 9), {"Roadmap"}},
      {std::string("nor\0dic", 7), {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(titles(vault, test.query), test.found);
  }
}

// A query longer than SQLite takes as one LIKE pattern ends the search with the database's error
// when it comes to the substring fallback; the full-text search still answers a long query whose
// words it finds, and a query within the bound is searched as a substring.
TEST_F(BrainSearchTest, AQueryTooLongForTheSubstringFallbackFailsWithTheDatabasesError) {
  VaultManager vault = open_vault();
  add(vault, "u://1", "Budget", "quarterly budget for the nordic office");
  const auto search = [&](const std::string& query) {
    return search_brain_docs(vault, query, {}, {}, {}, {}, 10);
  };
  const auto too_long = search(std::string(60'000, 'q'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_NE(too_long.error().to_string().find("LIKE or GLOB pattern too complex"),
            std::string::npos)
      << too_long.error();
  // Punctuation alone has no full-text words: straight to the substring, failing the same way.
  EXPECT_FALSE(search(std::string(60'000, '!')).has_value());

  const auto within = search(std::string(49'000, 'q'));
  ASSERT_TRUE(within.has_value()) << within.error();
  EXPECT_TRUE(within->empty());
  std::string words;
  while (words.size() < 60'000) words += "budget ";
  EXPECT_EQ(titles(vault, words), Titles{"Budget"});
}

// The substring fallback folds the stored text as it folds the query, with full Unicode
// lower-casing: a part of a word in capital accented letters is found in either case, as typed.
TEST_F(BrainSearchTest, TheSubstringFallbackFoldsAccentedCapitalsOnBothSides) {
  VaultManager vault = open_vault();
  add(vault, "u://1", "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP", "Gépkönyv");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://2", "İzmir", "Ünnepi ŐSZI KÖNYVVÁSÁR", "internal", {}, {}, "note");
  const struct {
    std::string query;
    Titles found;
  } kCases[] = {
      {"VÍZTŰRŐ", {"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}},
      {"víztűrő", {"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}},
      {"rvíztűrő tükör", {"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}},
      {"PKÖNYV", {"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}},
      {"yvvásár", {"İzmir"}},
      {"zi könyvv", {"İzmir"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(titles(vault, test.query), test.found);
  }
}

// A word of only hyphens or underscores holds nothing the index can find: it is left out of
// the full-text query instead of making every document miss it.
TEST_F(BrainSearchTest, AStandaloneHyphenOrUnderscoreIsNoWordToFind) {
  VaultManager vault = open_vault();
  add(vault, "u://1", "Q3 draft", "budget for the nordic office");
  const struct {
    std::string query;
    Titles found;
  } kCases[] = {
      {"Q3 - draft", {"Q3 draft"}},
      {"nordic _ office", {"Q3 draft"}},
      {"budget -- nordic -_- office", {"Q3 draft"}},
      {"-draft", {"Q3 draft"}},
      {"nordic - roadmap", {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(titles(vault, test.query), test.found);
  }
  EXPECT_EQ(sanitize_fts_query("Q3 - draft _"), "\"Q3\"* AND \"draft\"*");
  EXPECT_EQ(sanitize_fts_query(" -_- "), std::nullopt);
}

// Counts the calls of the SQL function `unicode_lower` on the vault's connection (replacing the
// registered one with the same lower-casing), that is how many stored texts the substring
// fallback lower-cased to check them.
class LowerCaseCounter {
 public:
  explicit LowerCaseCounter(VaultManager& vault) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    EXPECT_EQ(sqlite3_create_function_v2(lock.connection().handle(), "unicode_lower", 1,
                                         SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, &lower, nullptr,
                                         nullptr, nullptr),
              SQLITE_OK);
  }
  int calls() const { return calls_; }

 private:
  static void lower(sqlite3_context* context, int, sqlite3_value** argv) {
    ++static_cast<LowerCaseCounter*>(sqlite3_user_data(context))->calls_;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string lowered = base::unicode_lowercase(text == nullptr ? "" : text);
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  int calls_ = 0;
};

// A substring that no word of the index can hold answers without reading any document's
// text; one that a single document can hold reads that document only. The answers are those
// of a check of every text.
TEST_F(BrainSearchTest, TheSubstringFallbackChecksOnlyTheDocumentsThatCanHoldIt) {
  VaultManager vault = open_vault();
  for (int i = 0; i < 30; ++i) {
    add(vault, "u://" + std::to_string(i), "Report " + std::to_string(i),
        "quarterly figures of office " + std::to_string(i) + " and the nordic budget");
    clock().advance(std::chrono::milliseconds(10));
  }
  add(vault, "u://special", "Special", "the word superkalifragilisztikus appears here");
  const LowerCaseCounter counter(vault);
  const struct {
    std::string query;
    Titles found;
    int most_texts_read;
  } kCases[] = {
      {"qzxv", {}, 0},
      {"nincs ilyen szó", {}, 0},
      {"kalifragil", {"Special"}, 3},
      {"KALIFRAGILISZTIKUS APP", {"Special"}, 3},
      {"ord super", {"Special"}, 3},
      {"ord  super", {}, 3},
      {"fice 29 an", {"Report 29"}, 3},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    const int before = counter.calls();
    EXPECT_EQ(titles(vault, test.query), test.found);
    EXPECT_LE(counter.calls() - before, test.most_texts_read);
  }
}

// The narrowing keeps the substring's meaning: a part of a word anywhere, parts of several
// words with the separators between them, wildcards beside a part, capitals, the title and the
// source address; and it follows the documents as they are added, changed and deleted.
TEST_F(BrainSearchTest, TheNarrowedSubstringFallbackFindsWhatACheckOfEveryTextFinds) {
  VaultManager vault = open_vault();
  add(vault, "https://wiki.example/Quarterly-Plan", "Negyedéves TERV", "alpha-beta gamma_delta");
  clock().advance(std::chrono::milliseconds(10));
  const BrainDocDto second = add(vault, "file:///docs/notes.md", "Notes", "Kelvin \u212A scale");
  const struct {
    std::string query;
    Titles found;
  } kCases[] = {
      {"pha-be", {"Negyedéves TERV"}},
      {"a-beta gam", {"Negyedéves TERV"}},
      {"ma_del", {"Negyedéves TERV"}},
      {"a%gam", {"Negyedéves TERV"}},
      {"lph_-b", {"Negyedéves TERV"}},
      {"déves t", {"Negyedéves TERV"}},
      {"ki.example/quarterly-p", {"Negyedéves TERV"}},
      {"docs/notes.m", {"Notes"}},
      {"n k sc", {"Notes"}},
      {"eta gam", {"Negyedéves TERV"}},
      {"eta  gam", {}},
      {"alpha-betagamma", {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(titles(vault, test.query), test.found);
  }
  // A document added after a search read the index's words is found; a deleted one is not.
  EXPECT_EQ(titles(vault, "grabi"), Titles{});
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://new", "Fresh", "a zagrabian word");
  EXPECT_EQ(titles(vault, "grabi"), Titles{"Fresh"});
  ASSERT_TRUE(delete_brain_doc(vault, second.id).value());
  EXPECT_EQ(titles(vault, "n k sc"), Titles{});
}

TEST_F(BrainSearchTest, ScopeRules) {
  VaultManager vault = open_vault();
  add(vault, "u://r", "restricted-open", "x", "restricted");
  add(vault, "u://p", "public-role-R", "x", "public", {"R"});
  add(vault, "u://a", "agent-A", "x", "internal", {"R"}, {"A"});
  const auto sorted = [](Titles t) {
    std::sort(t.begin(), t.end());
    return t;
  };
  EXPECT_EQ(titles(vault, std::nullopt).size(), 3u);
  EXPECT_EQ(sorted(titles(vault, std::nullopt, {}, {}, {}, "R")),
            (Titles{"agent-A", "public-role-R"}));
  EXPECT_EQ(titles(vault, std::nullopt, {}, {}, {}, "Q"), Titles{});
  EXPECT_EQ(sorted(titles(vault, std::nullopt, {}, {}, "A", "Q")), (Titles{"agent-A"}));
  EXPECT_EQ(sorted(titles(vault, std::nullopt, {}, {}, "B", "R")), (Titles{"public-role-R"}));
  EXPECT_EQ(sorted(titles(vault, std::nullopt, {}, {}, "B")), (Titles{"public-role-R"}));
  EXPECT_EQ(sorted(titles(vault, std::nullopt, {}, " restricted ")), (Titles{"restricted-open"}));
}

TEST(BrainScope, EveryRowOfTheRule) {
  struct Case {
    const char* what;
    std::string sensitivity;
    std::vector<std::string> roles;
    std::vector<std::string> agents;
    std::optional<std::string> agent;
    std::optional<std::string> role;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"no identity sees a sensitive document", "confidential", {}, {}, {}, {}, true},
      {"blank ids count as none", "restricted", {"R"}, {"A"}, "  ", " \t", true},
      {"a listed agent sees a sensitive one", "confidential", {}, {"A"}, "A", "Q", true},
      {"the agent list decides alone", "public", {"R"}, {"A"}, "B", "R", false},
      {"an agent without a role, open document", "internal", {}, {}, "A", {}, true},
      {"an agent without a role, sensitive", "restricted", {}, {}, "A", {}, false},
      {"an agent's role never opens a sensitive one", "confidential", {"R"}, {}, "A", "R", false},
      {"an agent with a role, no lists", "public", {}, {}, "A", "R", true},
      {"an agent with a listed role", "public", {"R"}, {}, "A", "R", true},
      {"an agent with another role", "public", {"R"}, {}, "A", "Q", false},
      {"a role alone, no lists, sensitive", "restricted", {}, {}, {}, "R", false},
      {"a role alone, no lists, open", "internal", {}, {}, {}, "R", true},
      {"a listed role alone sees a sensitive one", "restricted", {"R"}, {}, {}, "R", true},
      {"for a role alone the agent list plays no part", "public", {}, {"A"}, {}, "R", true},
      {"the caller's id is trimmed", "public", {}, {"A"}, " A ", {}, true},
      {"list entries are compared untrimmed", "public", {}, {" A"}, "A", {}, false},
      {"and case-sensitively", "public", {"r"}, {}, {}, "R", false},
      {"only the two exact levels are sensitive", "Confidential", {}, {}, "A", {}, true},
  };
  for (const Case& c : cases) {
    BrainDocDto doc{
        .sensitivity = c.sensitivity, .allowed_role_ids = c.roles, .allowed_agent_ids = c.agents};
    EXPECT_EQ(scope_allows_doc(doc, c.agent, c.role), c.allowed) << c.what;
  }
}

TEST_F(BrainSearchTest, NeverMoreThanFourHundred) {
  VaultManager vault = open_vault();
  add_450(vault, "body");
  EXPECT_EQ(titles(vault, std::nullopt, {}, {}, {}, {}, 1000).size(), 400u);
  EXPECT_EQ(titles(vault, "body", {}, {}, {}, {}, 1000).size(), 400u);
}

TEST_F(BrainSearchTest, BestRankFirstEqualRanksNewestFirstOrphansSkipped) {
  VaultManager vault = open_vault();
  add(vault, "u://b", "B", "apple banana cherry date");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://a", "A", "apple apple apple");
  clock().advance(std::chrono::milliseconds(10));
  add(vault, "u://c", "C", "apple banana cherry date");
  {
    // A full-text row left behind by a document that is gone, ranked above every other.
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute_batch(
        "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
        "VALUES ('gone', 'apple', 'apple apple apple apple', '', 'u://gone')"));
  }
  EXPECT_EQ(titles(vault, "apple"), (Titles{"A", "C", "B"}));
}

TEST_F(BrainSearchTest, TiesAtTheFourHundredthKeepTheNewest) {
  VaultManager vault = open_vault();
  // 450 documents of one text, so every rank is equal; their full-text rows go in from oldest
  // to newest, so the first 400 rows FTS5 hands out are the wrong 400.
  add_450(vault, "same body",
          "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
          "SELECT id, 'same', markdown_anonymized, '', 'u://x' FROM brain_docs "
          "ORDER BY updated_at_ms;");
  const Titles found = titles(vault, "same body", {}, {}, {}, {}, 1000);
  ASSERT_EQ(found.size(), 400u);
  EXPECT_EQ(found.front(), "t450");
  EXPECT_EQ(found.back(), "t51");
}

// A vault large enough to be ranked and read on several threads: 600 documents (one in three
// the same text as the one before it, so that ranks tie, and three at each update time), with a
// word in every document, words shared as prefixes ("alpha", "alphabet"), Hungarian accented
// words in capitals and not, and rare words. Every query answers what FTS5's own ranked order
// gives: best rank first, equal ranks newest first, then in the order the rows were written.
class BrainRankedSearchTest : public BrainSearchTest {
 protected:
  static std::string corpus_text(int i) {
    static const char* const kWords[] = {"beta",      "gamma",        "delta",   "alphabet",
                                         "árvíztűrő", "TÜKÖRFÚRÓGÉP", "epsilon", "zeta",
                                         "Ágnes",     "eta",          "theta",   "iota"};
    if (i % 3 == 2) --i;  // the same text as the document before
    std::string text = "alpha";
    std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(i * 7919);
    const int words = 20 + i % 37;
    for (int w = 0; w < words; ++w) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t pick = (state >> 8) % 64;
      text += ' ';
      if (pick < 12) {
        text += kWords[pick];
      } else if (pick < 40) {
        text += kWords[pick % 4];  // the first words are the common ones
      } else {
        text += "w" + std::to_string(pick) + "x";
      }
    }
    if (i % 97 == 0) text += " ritkaszó";
    return text;
  }

  // The documents and their full-text rows, written in one transaction as the store writes
  // them (an ingest of each would redact each text under its own session).
  static void add_corpus(VaultManager& vault, int count) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    db::Connection& connection = lock.connection();
    ASSERT_TRUE(connection.execute_batch("BEGIN"));
    for (int i = 0; i < count; ++i) {
      const std::string id = "d" + std::to_string(i);
      const std::string text = corpus_text(i);
      ASSERT_TRUE(connection.execute(
          "INSERT INTO brain_docs (id, source_kind, source_uri, title, markdown_anonymized, "
          "pii_session_id, sensitivity, indexed_at_ms, updated_at_ms) VALUES (?1, 'manual', ?2, "
          "?3, ?4, 's', ?5, ?6, ?6)",
          id, "u://" + id, "t" + std::to_string(i), text, i % 5 == 0 ? "public" : "internal",
          std::int64_t{i / 3}));
      ASSERT_TRUE(connection.execute(
          "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
          "VALUES (?1, ?2, ?3, '', ?4)",
          id, "t" + std::to_string(i), text, "u://" + id));
    }
    ASSERT_TRUE(connection.execute_batch("COMMIT"));
  }

  // FTS5's own order by rank of the query's expression, ties newest first then in row order.
  static Titles ranked_by_fts5(VaultManager& vault, const std::string& query, std::size_t limit) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    auto statement = lock.connection().prepare(
        "SELECT d.title FROM (SELECT rowid AS r, rank AS k FROM brain_docs_fts "
        "WHERE brain_docs_fts MATCH ?1 ORDER BY rank) AS f "
        "JOIN brain_docs_fts_content AS c ON c.id = f.r JOIN brain_docs AS d ON d.id = c.c0 "
        "ORDER BY f.k, d.updated_at_ms DESC, f.r LIMIT ?2");
    EXPECT_TRUE(statement) << statement.error();
    Titles found;
    if (!statement) return found;
    EXPECT_TRUE(statement->bind_all(sanitize_fts_query(query).value(),
                                    static_cast<std::int64_t>(std::min<std::size_t>(limit, 400))));
    while (statement->step().value_or(false)) found.push_back(statement->column_text(0).value());
    return found;
  }
};

TEST_F(BrainRankedSearchTest, RankedAnswersAreFts5sOwnOrder) {
  VaultManager vault = open_vault();
  add_corpus(vault, 600);
  const struct {
    std::string query;
    std::uint64_t limit;
    std::size_t at_least;  // documents found, so that each case shows what it stands for
  } kCases[] = {
      {"alpha", 1000, 400},                 // every document; ties across the 400th
      {"alpha", 100, 100},                  //
      {"alpha", 1, 1},                      //
      {"ALPHA beta", 100, 100},             // two common words, capitals
      {"alph", 100, 100},                   // a prefix of two words
      {"alphabet", 100, 100},               // a whole word that is also a prefix of none
      {"beta gamma delta", 50, 50},         //
      {"gamma beta delta", 100, 100},       // three common words
      {"delta beta BETA", 100, 100},        // a word twice
      {"gamma-delta beta", 100, 1},         // a phrase of two words beside a word
      {"w41x", 500, 64},                    // a rarer word
      {"w41x w63x", 100, 10},               //
      {"árvíztűrő", 100, 64},               // accented, as written
      {"ARVIZTURO tükörfúrógép", 100, 10},  // folded to the index's form, and in capitals
      {"árvíz", 100, 64},                   // an accented prefix
      {"ágnes", 100, 64},                   //
      {"ritkaszó", 100, 5},                 // a word of a few documents
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query + " limit " + std::to_string(test.limit));
    const Titles expected = ranked_by_fts5(vault, test.query, test.limit);
    EXPECT_GE(expected.size(), test.at_least);
    EXPECT_EQ(titles(vault, test.query, {}, {}, {}, {}, test.limit), expected);
  }
  // A word in no document finds none by either way.
  EXPECT_EQ(ranked_by_fts5(vault, "omega", 100), Titles{});
  EXPECT_EQ(titles(vault, "omega"), Titles{});
}

// Documents whose query words lie in every column and far apart: in the title, the tags and the
// address as well as the text (each column's hits follow their column's number in a word's
// list, and the title's number is 1), after thousands of other words (offsets of two and three
// bytes), in long words of two parts, twice in a row. Each is written as the store writes it.
void add_column_and_distance_documents(VaultManager& vault, int count) {
  auto lock = vault.lock_database(DatabaseUser::vault_core).value();
  db::Connection& connection = lock.connection();
  ASSERT_TRUE(connection.execute_batch("BEGIN"));
  for (int i = 0; i < count; ++i) {
    const std::string id = "c" + std::to_string(i);
    const std::string title = i % 2 == 0 ? "alpha beta Árvíztűrő " + std::to_string(i) : id;
    const std::string tags = i % 3 == 0 ? "gamma alpha" : "";
    const std::string uri = "u://alpha/" + id;
    std::string text = i % 4 == 0 ? "gamma-delta " : "delta ";
    for (int w = 0; w < 40 + 700 * (i % 7); ++w) {
      text += "w" + std::to_string(w % 53) + "x ";
      if (w % (97 + i) == 0) text += "alpha ALPHA ";
      if (w == 200 + i) text += "gamma-delta árvíztűrő ";
    }
    text += "beta";
    ASSERT_TRUE(connection.execute(
        "INSERT INTO brain_docs (id, source_kind, source_uri, title, markdown_anonymized, "
        "pii_session_id, indexed_at_ms, updated_at_ms) VALUES (?1, 'manual', ?2, ?3, ?4, 's', "
        "?5, ?5)",
        id, uri, title, text, std::int64_t{1000 + i}));
    ASSERT_TRUE(connection.execute(
        "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        id, title, text, tags, uri));
  }
  ASSERT_TRUE(connection.execute_batch("COMMIT"));
}

// The search's own rank is FTS5's bm25 on every row, to the last bit, for queries of one word and
// of several, prefixes, phrases of two words, a word twice, a word in every document, accented
// words and words in every column; and the answers keep FTS5's ranked order.
TEST_F(BrainRankedSearchTest, TheSearchsRankIsBm25OnEveryRow) {
  VaultManager vault = open_vault();
  add_corpus(vault, 600);
  add_column_and_distance_documents(vault, 60);
  const struct {
    std::string query;
    std::size_t at_least;  // rows matched, so that each case shows what it stands for
  } kCases[] = {
      {"alpha", 660},                  // every document, in every column
      {"beta", 300},                   // titles and texts
      {"gamma", 300},                  // tags and texts
      {"alpha beta gamma", 60},        //
      {"beta alpha alpha", 60},        // a word twice
      {"gamma-delta", 15},             // a phrase of two words
      {"gamma-delta alpha w52x", 15},  //
      {"alph", 660},                   // a prefix of two words
      {"w5", 60},                      // a prefix of many words
      {"árvíztűrő", 100},              // accented, in titles and texts
      {"ÁRVÍZTŰRŐ ALPHA", 60},         // in capitals
      {"ritkaszó", 5},                 // a word of a few documents
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    db::Connection& connection = lock.connection();
    ASSERT_TRUE(brain_internal::ensure_brain_bm25(connection));  // again for every case
    auto statement = connection.prepare(std::string("SELECT rowid, bm25(brain_docs_fts), ") +
                                        brain_internal::kBrainRankCall +
                                        " FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1");
    ASSERT_TRUE(statement) << statement.error();
    ASSERT_TRUE(statement->bind_all(sanitize_fts_query(test.query).value()));
    std::size_t rows = 0;
    while (statement->step().value_or(false)) {
      ++rows;
      const double fts5 = statement->column_double(1).value();
      const double ours = statement->column_double(2).value();
      // The very same number, not a near one: ties are decided by equality.
      EXPECT_EQ(std::memcmp(&fts5, &ours, sizeof fts5), 0)
          << "row " << statement->column_int64(0).value() << ": " << fts5 << " against " << ours;
    }
    EXPECT_GE(rows, test.at_least);
  }
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(titles(vault, test.query, {}, {}, {}, {}, 100),
              ranked_by_fts5(vault, test.query, 100));
  }
}

// A filter takes the candidates in ranked order until the answer is full: one document in five
// is public, so the first 60 public ones lie among the first 400 candidates, and the 100 asked
// for are the public ones among those 400.
TEST_F(BrainRankedSearchTest, AFilterTakesTheRankedCandidatesInOrder) {
  VaultManager vault = open_vault();
  add_corpus(vault, 600);
  for (const std::string query : {"alpha", "gamma beta delta", "alph"}) {
    SCOPED_TRACE(query);
    Titles expected;
    for (const std::string& title : ranked_by_fts5(vault, query, 400)) {
      if (std::stoi(title.substr(1)) % 5 == 0 && expected.size() < 100) expected.push_back(title);
    }
    EXPECT_GE(expected.size(), 40u);
    EXPECT_EQ(titles(vault, query, {}, "public", {}, {}, 100), expected);
    EXPECT_EQ(titles(vault, query, {}, "public", {}, {}, 10),
              Titles(expected.begin(), expected.begin() + 10));
  }
}

// The substring check of many candidates (parts of words the full-text index cannot find), on
// several threads in a vault this large, finds what a check of every document finds, newest
// first, at most 400. (Documents of one time may come in either order; at the 400th, any of them
// may be the ones kept.)
TEST_F(BrainRankedSearchTest, TheSubstringCheckOfManyCandidatesFindsWhatEveryTextHolds) {
  VaultManager vault = open_vault();
  add_corpus(vault, 600);
  const auto every_text_holding = [&](const std::string& text) {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    auto statement = lock.connection().prepare(
        "SELECT title FROM brain_docs WHERE unicode_lower(title) LIKE ?1 OR "
        "unicode_lower(markdown_anonymized) LIKE ?1 OR unicode_lower(source_uri) LIKE ?1");
    EXPECT_TRUE(statement) << statement.error();
    Titles found;
    if (!statement) return found;
    EXPECT_TRUE(statement->bind_all("%" + base::unicode_lowercase(text) + "%"));
    while (statement->step().value_or(false)) found.push_back(statement->column_text(0).value());
    return found;
  };
  const auto time_of = [](const std::string& title) { return std::stoi(title.substr(1)) / 3; };
  // Newest first, one time's titles in title order; without the documents of the oldest time
  // shown when the list was cut at `cut`.
  const auto by_time = [&](Titles list, std::size_t cut) {
    std::sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
      return time_of(a) != time_of(b) ? time_of(a) > time_of(b) : a < b;
    });
    if (list.size() > cut) list.resize(cut);
    if (list.size() == cut) {
      const int oldest = time_of(list.back());
      std::erase_if(list, [&](const std::string& title) { return time_of(title) == oldest; });
    }
    return list;
  };
  for (const std::string query : {"ta gam", "TA DEL", "mma be", "íztű", "ÖRFÚ", "lphab"}) {
    SCOPED_TRACE(query);
    const Titles every = every_text_holding(query);
    EXPECT_GE(every.size(), 32u);
    for (const std::uint64_t limit : {1000u, 50u}) {
      const Titles found = titles(vault, query, {}, {}, {}, {}, limit);
      const std::size_t cut = std::min<std::size_t>(limit, 400);
      EXPECT_EQ(found.size(), std::min(every.size(), cut)) << limit;
      EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        return time_of(a) > time_of(b);
      })) << limit;
      EXPECT_EQ(by_time(found, cut), by_time(every, cut)) << limit;
    }
  }
}

// The readers kept between searches see each write: a document added ranks where FTS5 puts it
// and one deleted is gone, in the very next search.
TEST_F(BrainRankedSearchTest, EachSearchSeesTheWritesBeforeIt) {
  VaultManager vault = open_vault();
  add_corpus(vault, 600);
  ASSERT_EQ(titles(vault, "alpha", {}, {}, {}, {}, 1000), ranked_by_fts5(vault, "alpha", 1000));
  clock().advance(std::chrono::milliseconds(10'000));
  const BrainDocDto added = add(vault, "u://new", "New", "alpha alpha alpha alpha");
  Titles found = titles(vault, "alpha", {}, {}, {}, {}, 1000);
  EXPECT_EQ(found, ranked_by_fts5(vault, "alpha", 1000));
  EXPECT_EQ(std::count(found.begin(), found.end(), "New"), 1);
  ASSERT_TRUE(delete_brain_doc(vault, added.id).value());
  found = titles(vault, "alpha", {}, {}, {}, {}, 1000);
  EXPECT_EQ(found, ranked_by_fts5(vault, "alpha", 1000));
  EXPECT_EQ(std::count(found.begin(), found.end(), "New"), 0);
}

}  // namespace
}  // namespace varmello::vault
