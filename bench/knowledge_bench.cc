// The knowledge base over 5,000 Markdown documents of about 100 KiB each (about 500 MB of
// text), written into a folder: ingestion through the path ingestion (extraction, PII
// redaction under each document's session, BLAKE3, the document and FTS5 rows) beside Debian's
// `sqlite3` shell reading the same files into an FTS5 table (readfile over fsdir, one
// statement); then 50 searches through `search_brain_docs` (limit 100) beside `rg -i -l` over
// the same files. Prints both ingest times, search p50 and max. Goal: search p50 under 0.2x
// ripgrep's p50. Exits 1 when the goal is missed or a step fails.
//
//   knowledge_bench [--docs=5000] [--kib=100]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "knowledge/path_ingest.h"
#include "vault/knowledge/brain_search.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int option(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::atoi(argv[i] + prefix.size());
    }
  }
  return fallback;
}

// Words of a 50,000-word vocabulary drawn log-uniformly (a few words are everywhere, most are
// rare, as in real text), with names that do not share prefixes.
constexpr double kVocabulary = 50'000;

std::string word(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  const double u = (state >> 8) / static_cast<double>(1u << 24);
  const auto rank = static_cast<std::uint32_t>(std::exp(u * std::log(kVocabulary)));
  return "w" + std::to_string(rank) + "x";
}

// One document: a heading, lines of words and now and then a contact line.
std::string document(int index, std::size_t bytes) {
  std::string text = "# Document " + std::to_string(index) + "\n\n";
  std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(index * 7919);
  int line = 0;
  while (text.size() < bytes) {
    for (int w = 0; w < 12; ++w) text += word(state) + ' ';
    text += '\n';
    if (++line % 400 == 0) text += "Contact: person" + std::to_string(index) + "@example.com\n";
  }
  return text;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int docs = option(argc, argv, "docs", 5000);
  const std::size_t bytes = static_cast<std::size_t>(option(argc, argv, "kib", 100)) * 1024;
  const auto sqlite3 = varmello::base::find_program("sqlite3");
  const auto rg = varmello::base::find_program("rg");
  if (!sqlite3 || !rg) {
    std::fprintf(stderr, "knowledge_bench: needs sqlite3 and rg (ripgrep)\n");
    return 1;
  }
  const fs::path root =
      fs::temp_directory_path() / ("knowledge-bench-" + std::to_string(::getpid()));
  const fs::path folder = root / "docs";
  fs::create_directories(folder);
  for (int i = 0; i < docs; ++i) {
    std::ofstream(folder / ("doc-" + std::to_string(i) + ".md"), std::ios::binary)
        << document(i, bytes);
  }
  std::printf("corpus: %d documents, %.0f MB\n", docs, docs * static_cast<double>(bytes) / 1e6);

  auto vault = varmello::vault::VaultManager::open(root / "vault");
  if (!vault || !vault->init("bench password")) return std::fprintf(stderr, "vault failed\n"), 1;
  auto start = Clock::now();
  const auto ingested = varmello::knowledge::run_paths_ingest_blocking(
      *vault, {.source_machine = "bench",
               .roots = {folder},
               .sensitivity = "internal",
               .file_limit = static_cast<std::uint64_t>(docs)});
  const double ours_ingest = seconds_since(start);
  if (ingested.ingested != static_cast<std::uint64_t>(docs)) {
    std::fprintf(stderr, "ingested %llu of %d\n",
                 static_cast<unsigned long long>(ingested.ingested), docs);
    return 1;
  }

  start = Clock::now();
  auto shell = varmello::base::run_process(
      {.program = sqlite3->string(),
       .args = {(root / "shell.db").string()},
       .working_dir = folder,
       .stdin_data =
           "CREATE VIRTUAL TABLE t USING fts5(name, body);\n"
           "INSERT INTO t SELECT name, readfile(name) FROM fsdir('.') WHERE name LIKE '%.md';\n",
       .timeout = std::chrono::minutes(30)});
  const double shell_ingest = seconds_since(start);
  if (!shell || shell->exit_code != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", shell ? shell->stderr_text.c_str() : "");
    return 1;
  }

  // Fifty queries of one or two words drawn like the text's own.
  std::vector<std::string> queries;
  std::uint32_t query_state = 99991u;
  for (int q = 0; q < 50; ++q) {
    queries.push_back(q % 3 == 0 ? word(query_state) + " " + word(query_state) : word(query_state));
  }
  std::vector<double> ours;
  std::vector<double> theirs;
  for (const std::string& query : queries) {
    start = Clock::now();
    auto found = varmello::vault::search_brain_docs(*vault, query, {}, {}, {}, {}, 100);
    ours.push_back(seconds_since(start));
    if (!found) return std::fprintf(stderr, "search failed\n"), 1;
    // ripgrep looks for the first word (a line-wise tool cannot ask for all words of a file).
    const std::string first = query.substr(0, query.find(' '));
    start = Clock::now();
    auto listed = varmello::base::run_process({.program = rg->string(),
                                               .args = {"-i", "-l", first, folder.string()},
                                               .max_output_bytes = 64u << 20});
    theirs.push_back(seconds_since(start));
    if (!listed) return std::fprintf(stderr, "rg failed\n"), 1;
  }
  const double p50 = percentile(ours, 0.5);
  const double rg_p50 = percentile(theirs, 0.5);
  std::printf("ingest: ours %.1f s, sqlite3 shell %.1f s (%.1fx)\n", ours_ingest, shell_ingest,
              ours_ingest / shell_ingest);
  std::printf("search: ours p50 %.2f ms max %.2f ms; rg -i -l p50 %.2f ms max %.2f ms (%.3fx)\n",
              p50 * 1e3, percentile(ours, 1.0) * 1e3, rg_p50 * 1e3, percentile(theirs, 1.0) * 1e3,
              p50 / rg_p50);
  std::error_code ignored;
  if (option(argc, argv, "keep", 0) == 0) fs::remove_all(root, ignored);
  const bool met = p50 < 0.2 * rg_p50;
  std::printf("goal (search p50 under 0.2x ripgrep): %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
