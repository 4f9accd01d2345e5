// The knowledge base over 1,000 Markdown documents of about 100 KiB each (about 100 MB of
// text), written into a folder: ingestion through the path ingestion (extraction, PII
// redaction under each document's session, BLAKE3, the document and FTS5 rows) beside Debian's
// `sqlite3` shell reading the same files into an FTS5 table (readfile over fsdir, one
// statement); then 50 word searches and 8 substring searches (parts of words, texts no
// document holds) through `search_brain_docs` (limit 100) beside `rg -i -l` over the same
// files, the sides alternated over `--rounds` rounds. Prints both ingest times, the medians (of
// each query that misses the goal too) and the load. Goal: every query's median at most 0.5x
// ripgrep's. Exits 1 when the goal is missed or a step fails.
//
//   knowledge_bench [--docs=1000] [--kib=100] [--rounds=3] [--keep=1] [--reuse=DIR]
//
// --keep=1 leaves the corpus, the vault and the shell's database in the temporary folder it
// names; --reuse=DIR searches that folder's again without writing or ingesting anything (for
// alternated runs of two builds over the very same vault).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

std::string string_option(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return argv[i] + prefix.size();
    }
  }
  return "";
}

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

// The CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's resident memory (VmRSS), in MiB; 0 when it cannot be read.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

double load_average() {
  double loads[1] = {0};
  return getloadavg(loads, 1) == 1 ? loads[0] : 0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int docs = option(argc, argv, "docs", 1000);
  const std::size_t bytes = static_cast<std::size_t>(option(argc, argv, "kib", 100)) * 1024;
  const auto sqlite3 = varmello::base::find_program("sqlite3");
  const auto rg = varmello::base::find_program("rg");
  if (!sqlite3 || !rg) {
    std::fprintf(stderr, "knowledge_bench: needs sqlite3 and rg (ripgrep)\n");
    return 1;
  }
  const std::string reused = string_option(argc, argv, "reuse");
  const fs::path root = !reused.empty() ? fs::path(reused)
                                        : fs::temp_directory_path() /
                                              ("knowledge-bench-" + std::to_string(::getpid()));
  const fs::path folder = root / "docs";
  double ours_ingest = 0;
  double shell_ingest = 0;
  auto vault = varmello::vault::VaultManager::open(root / "vault");
  if (!vault) return std::fprintf(stderr, "vault failed\n"), 1;
  if (reused.empty()) {
    fs::create_directories(folder);
    for (int i = 0; i < docs; ++i) {
      std::ofstream(folder / ("doc-" + std::to_string(i) + ".md"), std::ios::binary)
          << document(i, bytes);
    }
    std::printf("corpus: %d documents, %.0f MB\n", docs, docs * static_cast<double>(bytes) / 1e6);

    if (!vault->init("bench password")) return std::fprintf(stderr, "vault failed\n"), 1;
    auto start = Clock::now();
    const auto ingested = varmello::knowledge::run_paths_ingest_blocking(
        *vault, {.source_machine = "bench",
                 .roots = {folder},
                 .sensitivity = "internal",
                 .file_limit = static_cast<std::uint64_t>(docs)});
    ours_ingest = seconds_since(start);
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
    shell_ingest = seconds_since(start);
    if (!shell || shell->exit_code != 0) {
      std::fprintf(stderr, "sqlite3 failed: %s\n", shell ? shell->stderr_text.c_str() : "");
      return 1;
    }
  }
  auto start = Clock::now();

  // --profile-query=Q --repeat=N: only that search, N times, each time printed (the form for
  // profiling one query).
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--profile-query=")) continue;
    const std::string text = arg.substr(16);
    std::printf("%.1f MiB resident before the first search\n", resident_mib());
    for (int n = 0; n < std::max(1, option(argc, argv, "repeat", 1)); ++n) {
      start = Clock::now();
      const double cpu_before = process_cpu_seconds();
      auto found = varmello::vault::search_brain_docs(*vault, text, {}, {}, {}, {}, 100);
      if (!found) return std::fprintf(stderr, "search failed\n"), 1;
      const double cpu = (process_cpu_seconds() - cpu_before) * 1e3;
      const double took = seconds_since(start) * 1e3;
      const std::size_t count = found->size();
      found->clear();
      found->shrink_to_fit();
      std::printf(
          "\"%s\": %zu found in %.2f ms (CPU of every thread %.2f ms), %.1f MiB resident "
          "after the answer is freed\n",
          text.c_str(), count, took, cpu, resident_mib());
    }
    std::error_code ignored;
    if (reused.empty() && option(argc, argv, "keep", 0) == 0) fs::remove_all(root, ignored);
    return 0;
  }
  // Fifty queries of one or two words drawn like the text's own (ripgrep looks for the first
  // word: a line-wise tool cannot ask for all words of a file), then queries that go to the
  // substring fallback: parts of words, a part across two words, and texts no document holds
  // (ripgrep looks for the whole text as a fixed string).
  struct Query {
    std::string text;
    std::vector<std::string> rg_args;
    bool substring = false;
  };
  std::vector<Query> queries;
  std::uint32_t query_state = 99991u;
  for (int q = 0; q < 50; ++q) {
    std::string text = q % 3 == 0 ? word(query_state) + " " + word(query_state) : word(query_state);
    const std::string first = text.substr(0, text.find(' '));
    queries.push_back({text, {"-i", "-l", first}});
  }
  for (const char* text : {"234x", "7x w1", "son12@exa", "qzxv", "nincs ilyen szó", "w1234567x",
                           "árvíztűrő", "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}) {
    queries.push_back({text, {"-i", "-l", "-F", text}, true});
  }
  const int rounds = std::max(1, option(argc, argv, "rounds", 3));
  std::vector<std::vector<double>> ours(queries.size());
  std::vector<std::vector<double>> theirs(queries.size());
  const double load_before = load_average();
  // The first substring search after a change to the index reads the index's vocabulary.
  start = Clock::now();
  if (!varmello::vault::search_brain_docs(*vault, "qzxv", {}, {}, {}, {}, 100)) return 1;
  const double first_fallback = seconds_since(start);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t q = 0; q < queries.size(); ++q) {
      // The sides alternate which goes first, so neither always finds the other's warm cache.
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == ((round + q) % 2 == 0)) {
          start = Clock::now();
          auto found =
              varmello::vault::search_brain_docs(*vault, queries[q].text, {}, {}, {}, {}, 100);
          ours[q].push_back(seconds_since(start));
          if (!found)
            return std::fprintf(stderr, "search failed: %s\n", queries[q].text.c_str()), 1;
        } else {
          std::vector<std::string> args = queries[q].rg_args;
          args.push_back(folder.string());
          start = Clock::now();
          auto listed = varmello::base::run_process(
              {.program = rg->string(), .args = args, .max_output_bytes = 64u << 20});
          theirs[q].push_back(seconds_since(start));
          if (!listed) return std::fprintf(stderr, "rg failed\n"), 1;
        }
      }
    }
  }
  const double load_after = load_average();
  std::vector<double> ours_medians;
  std::vector<double> theirs_medians;
  double worst_ratio = 0;
  std::string worst_query;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const double mine = percentile(ours[q], 0.5);
    const double reference = percentile(theirs[q], 0.5);
    ours_medians.push_back(mine);
    theirs_medians.push_back(reference);
    if (mine / reference > worst_ratio)
      worst_ratio = mine / reference, worst_query = queries[q].text;
    if (queries[q].substring || q < 3 || mine / reference > 0.5) {
      std::printf("  %-26s ours %7.2f ms  rg %7.2f ms  %.3fx\n",
                  ("\"" + queries[q].text + "\"").c_str(), mine * 1e3, reference * 1e3,
                  mine / reference);
    }
  }
  const double p50 = percentile(ours_medians, 0.5);
  const double rg_p50 = percentile(theirs_medians, 0.5);
  std::printf("ingest: ours %.1f s, sqlite3 shell %.1f s (%.1fx)\n", ours_ingest, shell_ingest,
              ours_ingest / shell_ingest);
  std::printf(
      "search (%zu queries, medians of %d alternated rounds, load %.1f-%.1f): ours p50 %.2f ms "
      "max %.2f ms; rg -i -l p50 %.2f ms max %.2f ms (%.3fx); worst query \"%s\" %.3fx\n",
      queries.size(), rounds, load_before, load_after, p50 * 1e3,
      percentile(ours_medians, 1.0) * 1e3, rg_p50 * 1e3, percentile(theirs_medians, 1.0) * 1e3,
      p50 / rg_p50, worst_query.c_str(), worst_ratio);
  std::printf("first substring search after the ingest (reads the vocabulary): %.1f ms\n",
              first_fallback * 1e3);
  std::error_code ignored;
  if (reused.empty() && option(argc, argv, "keep", 0) == 0) fs::remove_all(root, ignored);
  const bool met = worst_ratio <= 0.5;
  std::printf("goal (every query at most 0.5x ripgrep): %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
