// The catalog search beside plocate on the same paths, over a catalog made as a user's is: a
// generated tree of 1.25 million files (empty, in folders of 40, under two volume roots) scanned
// by first scans. 42 queries of varied selectivity, each run by both sides in turn (ours,
// plocate, ours, plocate, ...) over RUNS rounds. Both sides are timed as whole processes (this
// program started again with --search-once, which opens the catalog and searches once, against
// `plocate -i -l 200`), and ours is also timed inside one process that keeps the catalog open,
// as the service does. Prints min, median and max of each side and the ratio of the medians.
// Then each query once more from a cold cache (COLD rounds, 1 by default), both sides as whole
// processes in turn, each side's database files dropped from the page cache (posix_fadvise
// DONTNEED) before its search, as when other work has pushed them out of memory. Exits 1 when
// a search fails, our in-process search misses the bar (median under 30 ms, every query under
// 100 ms), our warm processes miss theirs (median at most 0.7x plocate's), or our cold
// processes miss theirs (median at most 1.0x plocate's, max at most 3x). The load average is
// printed beside the figures.
//
//   catalog_search_bench [--files=1250000] [--runs=5] [--cold-rounds=1] [--catalog=DIR]
//
// --catalog=DIR keeps the generated tree, catalog and path list in DIR (made when DIR holds
// none), so that later runs skip making them. --search-once=DIR --query=Q [--repeat=N]
// searches the catalog of DIR (N times, printing each time), the form used for profiling one
// query.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "base/process.h"
#include "vault/catalog/local_scan.h"
#include "vault/catalog/search.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using varmello::vault::VaultManager;

constexpr std::int64_t kLimit = 200;

// A temporary folder removed at exit.
class ScratchDir {
 public:
  ScratchDir()
      : path_(fs::temp_directory_path() /
              ("catalog-search-bench-" + varmello::base::random_hex(12))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "catalog_search_bench: %s\n", message.c_str());
  std::exit(2);
}

double load_average() {
  double loads[1] = {0};
  return getloadavg(loads, 1) == 1 ? loads[0] : 0;
}

VaultManager open_vault(const fs::path& dir) {
  auto vault = VaultManager::open(dir);
  if (!vault) fail(vault.error().to_string());
  return std::move(*vault);
}

// The generated tree's names: words made of syllables (a few with non-ASCII letters), drawn
// log-uniformly from a vocabulary of 4,096 so that some are common and most rare, in the
// shapes people's files have: camera names, documents with titles and dates, numbered tracks.
constexpr const char* kSyllables[] = {"ka",   "ren", "mo", "li",  "ta",  "vor", "sen", "du",
                                      "mi",   "bra", "lo", "pen", "ri",  "sta", "gu",  "ne",
                                      "über", "ca",  "fé", "ol",  "tri", "wa",  "xen", "ho",
                                      "ja",   "qui", "zo", "ble", "ær",  "pa",  "dor", "ins"};
constexpr const char* kExtensions[] = {"jpg", "png", "pdf", "docx", "mp3", "txt", "CR2", "mkv"};
constexpr const char* kTops[] = {"Pictures", "Documents/Clients", "Music/Albums",
                                 "Projects/varmello", "Archive/Old stuff"};
constexpr std::size_t kVocabulary = 4096;
constexpr std::size_t kFolderFiles = 40;

std::string word(std::size_t k) {
  std::string out;
  std::size_t n = k * 2654435761u + 12345;
  const std::size_t syllables = 2 + k % 3;
  for (std::size_t i = 0; i < syllables; ++i) {
    out += kSyllables[n % 32];
    n = n / 32 + (k + i) * 7919;
  }
  return out;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

struct NameStream {
  std::uint64_t state = 0x2545f4914f6cdd1d;
  std::uint64_t next() {
    state = state * 6364136223846793005 + 1442695040888963407;
    return state >> 11;
  }
  // A vocabulary index, log-uniform: index 0 is the commonest.
  std::size_t common_word() {
    const double u = static_cast<double>(next()) / static_cast<double>(1ull << 53);
    return static_cast<std::size_t>(std::pow(static_cast<double>(kVocabulary), u)) - 1;
  }
};

// The folder of file `i`'s group and the file's name.
std::string folder_of(std::size_t group) {
  return std::string(kTops[group % 5]) + "/" + std::to_string(2000 + group / 5 % 25) + "/" +
         capitalised(word(group * 31 % kVocabulary)) + " " + std::to_string(group);
}

std::string file_name(NameStream& names, std::size_t i) {
  const std::string ext = kExtensions[names.next() % 8];
  switch (names.next() % 4) {
    case 0: {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%06zu.", i);
      return name + ext;
    }
    case 1:
      return capitalised(word(names.common_word())) + " " + word(names.common_word()) + " (" +
             std::to_string(names.next() % 100) + ")." + ext;
    case 2:
      return word(names.common_word()) + "-" + word(names.common_word()) + "-" +
             std::to_string(2000 + names.next() % 25) + "." + ext;
    default:
      return "track " + std::to_string(1 + names.next() % 30) + " - " +
             capitalised(word(names.common_word())) + "." + ext;
  }
}

// Makes `files` empty files in folders of 40 under two volume roots (the folders' entries
// come on top), and the list of every path for plocate-build. Returns the entry count.
std::size_t make_tree(const fs::path& dir, std::size_t files, const fs::path& list) {
  std::ofstream paths(list);
  NameStream names;
  std::size_t entries = 0;
  std::vector<std::string> made_folders;
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t group = i / kFolderFiles;
    const fs::path root = dir / ("volume" + std::to_string(group % 2));
    const fs::path folder = root / folder_of(group);
    if (i % kFolderFiles == 0) {
      std::error_code error;
      // Every folder new to the tree is an entry of the catalog and a line of the list.
      for (fs::path at = folder; at != root && !fs::exists(at); at = at.parent_path()) {
        made_folders.push_back(at.string());
      }
      fs::create_directories(folder, error);
      if (error) fail("could not make " + folder.string());
      for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) paths << *it << "\n";
      entries += made_folders.size();
      made_folders.clear();
    }
    const fs::path file = folder / file_name(names, i);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("could not make " + file.string());
    ::close(fd);
    paths << file.string() << "\n";
    ++entries;
  }
  paths.close();
  if (!paths) fail("could not write " + list.string());
  return entries;
}

// Scans both volume roots into the catalog, as the user's first scans do. Returns the seconds
// the scans took.
double scan_tree(VaultManager& vault, const fs::path& dir) {
  const auto start = Clock::now();
  for (int v = 0; v < 2; ++v) {
    const fs::path root = dir / ("volume" + std::to_string(v));
    auto summary = varmello::vault::scan_local_path(vault, root.string(),
                                                    "Volume " + std::to_string(v), false);
    if (!summary) fail(summary.error().to_string());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Common and rare words, camera names, folders, years, extensions, non-ASCII, wildcards,
// short and no-hit queries: from tens of thousands of matches down to none.
std::vector<std::string> queries() {
  std::vector<std::string> out;
  for (const std::size_t k : {0, 1, 3, 8, 20, 60, 150, 400, 1000, 2500, 4000}) {
    std::string text = word(k);
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    out.push_back(text);
  }
  for (const char* query : {"img_0",
                            "img_01234",
                            "img_1%7.jpg",
                            ".pdf",
                            ".cr2",
                            ".mkv",
                            "track 7 - ",
                            "track 2",
                            " (42).",
                            "-2019.",
                            "pictures/2004",
                            "clients/2010",
                            "albums",
                            "varmello",
                            "old stuff",
                            "über",
                            "fé",
                            "ær",
                            "no-such-name",
                            "zzzq",
                            "qqq",
                            "x-none-here",
                            "i_g_1",
                            "k_r",
                            "2024/",
                            "documents",
                            "music/albums/2001",
                            "projects/var"}) {
    out.push_back(query);
  }
  out.push_back(word(5) + " " + word(9));
  out.push_back(word(2) + "-" + word(4));
  out.push_back(capitalised(word(77)) + " 1");
  return out;
}

struct Summary {
  double min = 0, median = 0, max = 0;
};

Summary summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Drops a file's pages from the page cache (written back first, as only clean pages go).
void drop_from_page_cache(const fs::path& file) {
  if (!fs::exists(file)) return;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("could not open " + file.string());
  ::fdatasync(fd);
  const int advised = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (advised != 0) fail("could not drop " + file.string() + " from the page cache");
}

void drop_catalog_from_page_cache(const fs::path& vault_dir) {
  for (const char* name : {"catalog.db", "catalog.db-wal"}) drop_from_page_cache(vault_dir / name);
}

// How many 4 KiB pages of a file are in the page cache (mincore over a mapping of it): after a
// drop and one search, what that search read, the kernel's read-ahead included.
std::uint64_t cached_kib(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size == 0) return 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return 0;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  std::uint64_t pages = 0;
  if (::mincore(mapped, size, resident.data()) == 0) {
    for (unsigned char flags : resident) pages += flags & 1;
  }
  ::munmap(mapped, size);
  return pages * page / 1024;
}

std::uint64_t catalog_cached_kib(const fs::path& vault_dir) {
  return cached_kib(vault_dir / "catalog.db") + cached_kib(vault_dir / "catalog.db-wal");
}

// Prints the five slowest queries of `slowest` after `title`.
void print_slowest(const char* title, const std::map<std::string, double>& slowest) {
  std::vector<std::pair<double, std::string>> by_time;
  for (const auto& [query, ms] : slowest) by_time.emplace_back(ms, query);
  std::sort(by_time.rbegin(), by_time.rend());
  std::printf("%s:", title);
  for (std::size_t i = 0; i < std::min<std::size_t>(5, by_time.size()); ++i) {
    std::printf(" %s %.1f ms%s", by_time[i].second.c_str(), by_time[i].first, i < 4 ? "," : "");
  }
  std::printf("\n");
}

int search_once(const fs::path& dir, const std::string& query, int repeat) {
  VaultManager vault = open_vault(dir);
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    auto hits = varmello::vault::global_search(vault, query, kLimit);
    if (!hits) fail(hits.error().to_string());
    if (repeat == 1) {
      std::printf("%zu\n", hits->size());
    } else {
      std::printf("%zu hits %.2f ms\n", hits->size(), elapsed_ms(start));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 1'250'000;
  int runs = 5;
  int cold_rounds = 1;
  int repeat = 1;
  std::optional<fs::path> once_dir, catalog_dir;
  std::string once_query;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--files=")) {
      files = std::stoul(arg.substr(8));
    } else if (arg.starts_with("--runs=")) {
      runs = std::max(1, std::stoi(arg.substr(7)));
    } else if (arg.starts_with("--cold-rounds=")) {
      cold_rounds = std::max(0, std::stoi(arg.substr(14)));
    } else if (arg.starts_with("--search-once=")) {
      once_dir = fs::path(arg.substr(14));
    } else if (arg.starts_with("--query=")) {
      once_query = arg.substr(8);
    } else if (arg.starts_with("--repeat=")) {
      repeat = std::max(1, std::stoi(arg.substr(9)));
    } else if (arg.starts_with("--catalog=")) {
      catalog_dir = fs::path(arg.substr(10));
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (once_dir) return search_once(*once_dir, once_query, repeat);
  if (!varmello::base::find_program("plocate") || !varmello::base::find_program("plocate-build")) {
    fail("plocate not found; run scripts/install-deps");
  }
  const fs::path self = fs::canonical("/proc/self/exe");

  std::optional<ScratchDir> scratch;
  if (!catalog_dir) catalog_dir = scratch.emplace().path();
  // A folder named for the first time is made here: the path list is written into it before
  // anything else would make it.
  {
    std::error_code error;
    fs::create_directories(*catalog_dir, error);
    if (error) fail("could not make " + catalog_dir->string());
  }
  const fs::path vault_dir = *catalog_dir / "vault";
  const fs::path list = *catalog_dir / "paths.txt";
  const fs::path locate_db = *catalog_dir / "plocate.db";
  const fs::path tree = *catalog_dir / "tree";
  const fs::path complete = *catalog_dir / "complete";
  const bool reuse = fs::exists(complete);
  std::optional<VaultManager> vault;
  if (reuse) {
    vault.emplace(open_vault(vault_dir));
    std::printf("catalog kept in %s\n", catalog_dir->c_str());
  } else {
    std::error_code ignored;
    fs::remove_all(tree, ignored);
    fs::remove_all(vault_dir, ignored);
    const std::size_t made = make_tree(tree, files, list);
    vault.emplace(open_vault(vault_dir));
    const double scan_seconds = scan_tree(*vault, tree);
    std::printf("tree of %zu entries scanned into the catalog in %.2f s\n", made, scan_seconds);
    std::ofstream(complete) << files << "\n";
  }
  {
    auto built = varmello::base::run_process(
        {.program = "plocate-build", .args = {"-p", list.string(), locate_db.string()}});
    if (!built || !built->success()) fail("plocate-build failed");
    std::printf("catalog database %.0f MB, plocate database %.0f MB\n",
                static_cast<double>(fs::file_size(vault_dir / "catalog.db")) / 1e6,
                static_cast<double>(fs::file_size(locate_db)) / 1e6);
  }

  const double load_at_start = load_average();
  std::vector<double> ours_in_process, ours_process, plocate_process;
  std::map<std::string, double> slowest;  // each query's longest in-process search
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    for (const std::string& query : queries()) {
      auto start = Clock::now();
      auto hits = varmello::vault::global_search(*vault, query, kLimit);
      ours_in_process.push_back(elapsed_ms(start));
      slowest[query] = std::max(slowest[query], ours_in_process.back());
      if (!hits) {
        std::fprintf(stderr, "search '%s' failed: %s\n", query.c_str(),
                     hits.error().to_string().c_str());
        failed = true;
      }
      start = Clock::now();
      auto ours = varmello::base::run_process(
          {.program = self.string(),
           .args = {"--search-once=" + vault_dir.string(), "--query=" + query}});
      ours_process.push_back(elapsed_ms(start));
      if (!ours || !ours->success()) failed = true;
      start = Clock::now();
      auto theirs = varmello::base::run_process(
          {.program = "plocate",
           .args = {"-d", locate_db.string(), "-i", "-l", std::to_string(kLimit), "--", query}});
      plocate_process.push_back(elapsed_ms(start));
      // plocate exits 1 when nothing matches.
      if (!theirs || (theirs->exit_code != 0 && theirs->exit_code != 1)) failed = true;
      if (run == 0) {
        std::printf("  %-20s ours %3zu hits %7.2f ms\n", query.c_str(), hits ? hits->size() : 0,
                    ours_in_process.back());
      }
    }
  }

  // From a cold cache, as whole processes, the sides alternating: before each search the
  // side's database files are dropped from the page cache, then the process opens them and
  // searches once.
  std::vector<double> cold, cold_plocate, cold_kib, cold_plocate_kib;
  std::map<std::string, double> slowest_cold;
  vault.reset();
  for (int round = 0; round < cold_rounds; ++round) {
    for (const std::string& query : queries()) {
      drop_catalog_from_page_cache(vault_dir);
      auto start = Clock::now();
      auto ours = varmello::base::run_process(
          {.program = self.string(),
           .args = {"--search-once=" + vault_dir.string(), "--query=" + query}});
      cold.push_back(elapsed_ms(start));
      slowest_cold[query] = std::max(slowest_cold[query], cold.back());
      if (!ours || !ours->success()) failed = true;
      cold_kib.push_back(static_cast<double>(catalog_cached_kib(vault_dir)));
      drop_from_page_cache(locate_db);
      start = Clock::now();
      auto theirs = varmello::base::run_process(
          {.program = "plocate",
           .args = {"-d", locate_db.string(), "-i", "-l", std::to_string(kLimit), "--", query}});
      cold_plocate.push_back(elapsed_ms(start));
      if (!theirs || (theirs->exit_code != 0 && theirs->exit_code != 1)) failed = true;
      cold_plocate_kib.push_back(static_cast<double>(cached_kib(locate_db)));
      if (round == 0) {
        std::printf("  cold %-20s ours %7.2f ms %6.0f KiB, plocate %7.2f ms %6.0f KiB\n",
                    query.c_str(), cold.back(), cold_kib.back(), cold_plocate.back(),
                    cold_plocate_kib.back());
      }
    }
  }

  print_slowest(
      ("slowest queries in process (longest of " + std::to_string(runs) + " rounds)").c_str(),
      slowest);
  const Summary in_process = summarise(ours_in_process);
  const Summary ours = summarise(ours_process);
  const Summary theirs = summarise(plocate_process);
  std::printf("%zu queries x %d rounds, sides alternating, limit %lld, load %.1f-%.1f\n",
              queries().size(), runs, static_cast<long long>(kLimit), load_at_start,
              load_average());
  std::printf("ours, in process:   min %7.2f  median %7.2f  max %7.2f ms\n", in_process.min,
              in_process.median, in_process.max);
  std::printf("ours, process:      min %7.2f  median %7.2f  max %7.2f ms\n", ours.min, ours.median,
              ours.max);
  std::printf("plocate, process:   min %7.2f  median %7.2f  max %7.2f ms\n", theirs.min,
              theirs.median, theirs.max);
  const double warm_ratio = ours.median / theirs.median;
  const bool warm_met = warm_ratio <= 0.7;
  std::printf("median ratio, processes (ours / plocate): %.2f; target <= 0.7  %s\n", warm_ratio,
              warm_met ? "ok" : "MISSED");
  bool cold_met = true;
  if (!cold.empty()) {
    const Summary from_cold = summarise(cold);
    const Summary plocate_cold = summarise(cold_plocate);
    cold_met =
        from_cold.median <= 1.0 * plocate_cold.median && from_cold.max <= 3 * plocate_cold.max;
    std::printf("ours, cold, process:    min %7.2f  median %7.2f  max %7.2f ms (%d round%s)\n",
                from_cold.min, from_cold.median, from_cold.max, cold_rounds,
                cold_rounds == 1 ? "" : "s");
    std::printf("plocate, cold, process: min %7.2f  median %7.2f  max %7.2f ms\n", plocate_cold.min,
                plocate_cold.median, plocate_cold.max);
    const Summary read = summarise(cold_kib);
    const Summary plocate_read = summarise(cold_plocate_kib);
    std::printf(
        "read from a cold cache (page cache after the search, read-ahead included): ours "
        "median %.0f KiB, max %.0f KiB; plocate median %.0f KiB, max %.0f KiB\n",
        read.median, read.max, plocate_read.median, plocate_read.max);
    std::printf(
        "cold ratio (ours / plocate): median %.2f, max %.2f; target median <= 1.0x, max <= 3x  "
        "%s\n",
        from_cold.median / plocate_cold.median, from_cold.max / plocate_cold.max,
        cold_met ? "ok" : "MISSED");
    print_slowest("slowest queries from a cold cache", slowest_cold);
  }
  const bool goal = in_process.median < 10 && in_process.max < 50;
  const bool bar = in_process.median < 30 && in_process.max < 100;
  std::printf(
      "in-process search: goal (median < 10 ms, max < 50 ms) %s; bar (median < 30 ms, "
      "max < 100 ms) %s\n",
      goal ? "met" : "missed", bar ? "met" : "MISSED");
  if (failed) std::fprintf(stderr, "catalog_search_bench: a search failed\n");
  return failed || !bar || !warm_met || !cold_met ? 1 : 0;
}
