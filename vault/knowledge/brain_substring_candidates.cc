#include "vault/knowledge/brain_substring_internal.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/text.h"
#include "vault/knowledge/brain_ranked_internal.h"
#include "vault/knowledge/brain_readers_internal.h"

namespace varmello::vault::brain_internal {
namespace {

// SQLite refuses a longer LIKE pattern ("LIKE or GLOB pattern too complex"); such a query keeps
// going to the plain check, which fails with that error.
constexpr std::size_t kLikePatternLimit = 50'000;
// The longest runs narrowed through; the rest are left to the LIKE check.
constexpr std::size_t kRunsNarrowed = 3;
// Words asked of the index in one query.
constexpr std::size_t kWordsPerQuery = 100;
// Vaults whose vocabulary is kept; tests open many.
constexpr std::size_t kVocabulariesKept = 8;

// The words of the full-text index, as it holds them (folded by its tokenizer) and lower-cased
// as the query is (kept only where that differs), read once per state of the index.
struct Vocabulary {
  std::string state;
  bool every_document_indexed = false;
  std::vector<std::string> words;
  std::vector<std::string> lowered;
  std::vector<std::int64_t> documents;  // how many documents hold each word
  bool sorted = false;                  // `words` in byte order, as the index keeps them
};

std::mutex vocabulary_mutex;
std::map<std::string, std::shared_ptr<const Vocabulary>>& vocabularies() {
  static std::map<std::string, std::shared_ptr<const Vocabulary>> kept;
  return kept;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

base::Result<std::shared_ptr<const Vocabulary>> read_vocabulary(db::Connection& connection,
                                                                std::string state) {
  auto vocabulary = std::make_shared<Vocabulary>();
  vocabulary->state = std::move(state);
  vocabulary->every_document_indexed =
      TRY(connection.query_int64("SELECT count(*) FROM brain_docs WHERE id NOT IN "
                                 "(SELECT c0 FROM brain_docs_fts_content)")) == 0;
  TRY(
      connection.execute_batch("CREATE VIRTUAL TABLE IF NOT EXISTS temp.brain_docs_fts_words "
                               "USING fts5vocab(main, brain_docs_fts, row)"));
  db::Statement words = TRY(connection.prepare("SELECT term, doc FROM temp.brain_docs_fts_words"));
  while (TRY(words.step())) {
    std::string word = TRY(words.column_text(0));
    vocabulary->documents.push_back(TRY(words.column_int64(1)));
    vocabulary->lowered.push_back(is_ascii(word) ? std::string() : base::unicode_lowercase(word));
    vocabulary->words.push_back(std::move(word));
  }
  vocabulary->sorted = std::is_sorted(vocabulary->words.begin(), vocabulary->words.end());
  return std::shared_ptr<const Vocabulary>(std::move(vocabulary));
}

enum class Reading { when_stale, never };

// The vocabulary of the index as it is now; with `Reading::never`, only one already read for
// this state of the index (null otherwise).
base::Result<std::shared_ptr<const Vocabulary>> current_vocabulary(
    db::Connection& connection, const std::filesystem::path& vault_dir,
    Reading reading = Reading::when_stale) {
  std::string state = TRY(brain_index_state(connection));
  const std::string key = vault_dir.string();
  {
    std::lock_guard lock(vocabulary_mutex);
    auto found = vocabularies().find(key);
    if (found != vocabularies().end() && found->second->state == state) return found->second;
  }
  if (reading == Reading::never) return std::shared_ptr<const Vocabulary>();
  auto vocabulary = TRY(read_vocabulary(connection, std::move(state)));
  std::lock_guard lock(vocabulary_mutex);
  if (vocabularies().size() >= kVocabulariesKept) vocabularies().clear();
  vocabularies()[key] = vocabulary;
  return vocabulary;
}

// A run of ASCII letters and digits of the pattern, and whether the pattern shows where the
// word holding it starts or ends: an ASCII character other than a letter, a digit or a
// wildcard beside the run is a separator to the index's tokenizer as well.
struct WordRun {
  std::string text;
  bool starts_word = false;
  bool ends_word = false;
};

bool is_word_boundary(char c) {
  return static_cast<unsigned char>(c) < 0x80 && !base::is_ascii_alnum(c) && c != '%' && c != '_';
}

std::vector<WordRun> word_runs(std::string_view pattern) {
  std::vector<WordRun> runs;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (!base::is_ascii_alnum(pattern[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < pattern.size() && base::is_ascii_alnum(pattern[end])) ++end;
    runs.push_back({.text = std::string(pattern.substr(i, end - i)),
                    .starts_word = i > 0 && is_word_boundary(pattern[i - 1]),
                    .ends_word = end < pattern.size() && is_word_boundary(pattern[end])});
    i = end;
  }
  return runs;
}

bool word_fits(std::string_view word, const WordRun& run) {
  if (run.starts_word && run.ends_word) return word == run.text;
  if (run.starts_word) return word.starts_with(run.text);
  if (run.ends_word) return word.ends_with(run.text);
  return word.find(run.text) != std::string_view::npos;
}

// The words of the index that can hold `run`, and how many documents hold them together (a
// document counted once per word).
struct RunWords {
  std::vector<std::string> words;
  std::int64_t documents = 0;
};

RunWords words_for(const Vocabulary& vocabulary, const WordRun& run) {
  RunWords found;
  for (std::size_t i = 0; i < vocabulary.words.size(); ++i) {
    const std::string& text =
        vocabulary.lowered[i].empty() ? vocabulary.words[i] : vocabulary.lowered[i];
    if (!word_fits(text, run)) continue;
    found.words.push_back(vocabulary.words[i]);
    found.documents += vocabulary.documents[i];
  }
  return found;
}

std::string quoted_phrase(std::string_view word) {
  std::string phrase = "\"";
  for (char c : word) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + '"';
}

// The full-text rows holding any of `words`, in rowid order.
base::Result<std::vector<std::int64_t>> rows_holding_any(db::Connection& connection,
                                                         const std::vector<std::string>& words) {
  db::Statement matching =
      TRY(connection.prepare("SELECT rowid FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1"));
  std::vector<std::int64_t> rows;
  for (std::size_t start = 0; start < words.size(); start += kWordsPerQuery) {
    std::string expression;
    const std::size_t end = std::min(words.size(), start + kWordsPerQuery);
    for (std::size_t i = start; i < end; ++i) {
      if (!expression.empty()) expression += " OR ";
      expression += quoted_phrase(words[i]);
    }
    TRY(matching.reset());
    TRY(matching.bind_all(expression));
    while (TRY(matching.step())) rows.push_back(TRY(matching.column_int64(0)));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The documents of the full-text rows, newest first (equal times in row order), each once.
base::Result<std::vector<std::string>> documents_newest_first(
    db::Connection& connection, const std::vector<std::int64_t>& rows) {
  DocumentLookup lookup = TRY(DocumentLookup::prepare(connection));
  std::vector<std::pair<std::int64_t, std::string>> found;
  for (const std::int64_t row : rows) {
    auto document = TRY(lookup.find(row));
    if (document) found.push_back(std::move(*document));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> ids;
  ids.reserve(found.size());
  std::unordered_set<std::string> seen;
  for (auto& [time, id] : found) {
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

base::Result<bool> index_may_hold_words(db::Connection& connection,
                                        const std::filesystem::path& vault_dir,
                                        std::string_view query) {
  // A word search does not wait for the words to be read: only the substring match does.
  const auto vocabulary = TRY(current_vocabulary(connection, vault_dir, Reading::never));
  if (vocabulary == nullptr || !vocabulary->sorted) return true;
  std::size_t i = 0;
  while (i < query.size()) {
    // The next word: its leading ASCII characters other than letters and digits are stripped
    // or separators; a word that starts with another character is not looked at.
    while (i < query.size() && is_space(query[i])) ++i;
    while (i < query.size() && static_cast<unsigned char>(query[i]) < 0x80 &&
           !base::is_ascii_alnum(query[i]) && !is_space(query[i])) {
      ++i;
    }
    std::string start;
    while (i < query.size() && base::is_ascii_alnum(query[i])) {
      start += base::ascii_lowercase(query.substr(i, 1));
      ++i;
    }
    if (!start.empty()) {
      const auto after =
          std::lower_bound(vocabulary->words.begin(), vocabulary->words.end(), start);
      if (after == vocabulary->words.end() || !after->starts_with(start)) return false;
    }
    while (i < query.size() && !is_space(query[i])) ++i;
  }
  return true;
}

base::Result<std::optional<std::vector<std::string>>> substring_candidate_ids(
    db::Connection& connection, const std::filesystem::path& vault_dir, std::string_view pattern) {
  const std::vector<WordRun> runs = word_runs(pattern);
  if (runs.empty() || pattern.size() + 2 > kLikePatternLimit) return std::nullopt;
  const auto vocabulary = TRY(current_vocabulary(connection, vault_dir));
  if (!vocabulary->every_document_indexed) return std::nullopt;
  std::vector<RunWords> found;
  for (const WordRun& run : runs) {
    found.push_back(words_for(*vocabulary, run));
    if (found.back().words.empty()) return std::vector<std::string>();
  }
  // The most selective runs first; a run whose words are in about half the documents or more
  // narrows too little to pay for reading their lists from the index.
  std::stable_sort(found.begin(), found.end(),
                   [](const RunWords& a, const RunWords& b) { return a.documents < b.documents; });
  const std::int64_t documents = TRY(connection.query_int64("SELECT count(*) FROM brain_docs"));
  std::optional<std::vector<std::int64_t>> rows;
  for (std::size_t i = 0; i < found.size() && i < kRunsNarrowed; ++i) {
    if (found[i].documents * 2 >= documents) break;
    std::vector<std::int64_t> holding = TRY(rows_holding_any(connection, found[i].words));
    if (rows) {
      std::vector<std::int64_t> both;
      std::set_intersection(rows->begin(), rows->end(), holding.begin(), holding.end(),
                            std::back_inserter(both));
      holding = std::move(both);
    }
    rows = std::move(holding);
    if (rows->empty()) return std::vector<std::string>();
  }
  if (!rows) {
    // Every document may hold it: the newest are checked first, as many as the search needs.
    std::vector<std::string> ids;
    db::Statement newest = TRY(connection.prepare(
        "SELECT id FROM brain_docs INDEXED BY idx_brain_docs_updated ORDER BY updated_at_ms DESC"));
    while (TRY(newest.step())) ids.push_back(TRY(newest.column_text(0)));
    return ids;
  }
  return TRY(documents_newest_first(connection, *rows));
}

}  // namespace varmello::vault::brain_internal
