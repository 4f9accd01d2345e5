// The catalog search over one million entries beside plocate on the same paths: 50 queries of
// varied selectivity, each run by both sides in turn (ours, plocate, ours, plocate, ...) over
// RUNS rounds. Both sides are timed as whole processes (this program started again with
// --search-once, which opens the catalog and searches once, against `plocate -i -l 200`), and
// ours is also timed inside one process that keeps the catalog open, as the service does.
// Prints min, median and max of each side and the ratio of the medians; exits 1 when our
// in-process search misses the bar (median under 30 ms, every query under 100 ms) or fails.
// Then each query once more from a cold cache (COLD rounds, 1 by default): the catalog reopened
// and its files dropped from the page cache (posix_fadvise DONTNEED) before the timed search,
// as when other work has pushed the catalog out of memory; printed, with no bar.
//
//   catalog_search_bench [--entries=1000000] [--runs=5] [--cold-rounds=1] [--catalog=DIR]
//
// --catalog=DIR keeps the generated catalog and path list in DIR (made when DIR holds none), so
// that later runs skip writing them. --search-once=DIR --query=Q [--repeat=N] searches the
// catalog of DIR (N times, printing each time), the form used for profiling one query.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "vault/catalog/catalog_rows.h"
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

VaultManager open_vault(const fs::path& dir) {
  auto vault = VaultManager::open(dir);
  if (!vault) fail(vault.error().to_string());
  return std::move(*vault);
}

constexpr const char* kWords[] = {"IMG",    "DSC",   "Report", "invoice", "holiday",   "scan",
                                  "Budget", "notes", "photo",  "track",   "Übersicht", "café"};
constexpr const char* kExtensions[] = {"jpg", "png", "pdf", "docx", "mp3", "txt", "CR2"};
constexpr const char* kFolders[] = {"Pictures", "Documents/Clients", "Music/Albums",
                                    "Projects/varmello", "Archive/Old stuff"};

std::string mount_of(int volume) { return "/nowhere/volume" + std::to_string(volume); }

// Writes the catalog (one transaction, through the row write of a scan) and the same
// paths as a plain list for plocate-build. Returns the seconds the catalog write took.
double make_catalog(VaultManager& vault, std::size_t entries, const fs::path& list) {
  std::ofstream paths(list);
  const auto start = Clock::now();
  auto lock = vault.lock_database(varmello::vault::DatabaseUser::storage_module);
  if (!lock) fail(lock.error().to_string());
  auto& connection = lock->connection();
  auto transaction = varmello::vault::db::Transaction::begin(connection);
  if (!transaction) fail(transaction.error().to_string());
  for (int v = 0; v < 4; ++v) {
    auto added = connection.execute(
        "INSERT INTO volumes (id, label, mount_path, fs_type) VALUES (?1, ?2, ?3, 'local')",
        "VL-VOL-BENCH" + std::to_string(v), "Volume " + std::to_string(v), mount_of(v));
    if (!added) fail(added.error().to_string());
  }
  std::vector<std::vector<varmello::vault::ScannedRow>> by_volume(4);
  for (std::size_t i = 0; i < entries; ++i) {
    const bool is_dir = i % 50 == 0;
    varmello::vault::ScannedRow row;
    row.name =
        is_dir ? std::string(kWords[i % 12]) + " folder " + std::to_string(i)
               : std::string(kWords[i % 12]) + "_" + std::to_string(i) + "." + kExtensions[i % 7];
    row.rel_path = std::string(kFolders[(i / 7) % 5]) + "/" +
                   std::to_string(2000 + (i / 40000) % 25) + "/" + std::to_string(1 + i % 12) +
                   "/" + row.name;
    // A quarter of the contents lie on a second volume too; one content on thousands of rows.
    char hash[65];
    std::snprintf(hash, sizeof hash, "%016zx%048d", i % 97 == 0 ? 1 : i % 750'000, 0);
    if (!is_dir) row.blake3 = std::string(hash);
    row.is_dir = is_dir;
    row.size = is_dir ? 0 : i * 37 % 5'000'000;
    row.modified_ms = 1'600'000'000'000 + i;
    row.extension = is_dir ? std::string() : std::string(kExtensions[i % 7]);
    const int volume = static_cast<int>(i % 4);
    paths << mount_of(volume) << "/" << row.rel_path << "\n";
    by_volume[static_cast<std::size_t>(volume)].push_back(std::move(row));
  }
  // Written as a first scan writes its rows.
  for (int v = 0; v < 4; ++v) {
    const std::string volume_id = "VL-VOL-BENCH" + std::to_string(v);
    auto written = varmello::vault::replace_volume_entries(connection, volume_id,
                                                           by_volume[static_cast<std::size_t>(v)]);
    if (!written) fail(written.error().to_string());
  }
  if (!transaction->commit()) fail("could not commit the catalog");
  paths.close();
  if (!paths) fail("could not write " + list.string());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Common words, rare names, folders, extensions, non-ASCII, wildcards, short and no-hit
// queries: from tens of thousands of matches down to none.
std::vector<std::string> queries() {
  return {"photo",
          "img",
          "report",
          "invoice_1234",
          "holiday_77",
          "2013/7/invoice",
          "no-such-name",
          "scan_99999",
          ".pdf",
          ".cr2",
          "budget",
          "notes_5",
          "track_12",
          "dsc_00",
          "übersicht",
          "café_",
          "pictures/2004",
          "clients/2010/3",
          "albums",
          "varmello",
          "old stuff",
          "folder 1000",
          "folder",
          "_123456.",
          "999999",
          "report_4242",
          "photo_1",
          "zzzq",
          "qqq",
          "mp3",
          "docx",
          "2024/12",
          "holiday_3%.jpg",
          "i_g_1",
          "invoice_9999",
          "scan_1000",
          "documents",
          "music/albums/2001",
          "budget_77777",
          "notes_314159",
          "track_271828",
          "dsc_16180",
          "img_1414",
          "photo_17320",
          "report_22360",
          "invoice_26457",
          "x-none-here",
          "café_50",
          "übersicht_31",
          "projects/var"};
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
  std::size_t entries = 1'000'000;
  int runs = 5;
  int cold_rounds = 1;
  int repeat = 1;
  std::optional<fs::path> once_dir, catalog_dir;
  std::string once_query;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--entries=")) {
      entries = std::stoul(arg.substr(10));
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
  const fs::path vault_dir = *catalog_dir / "vault";
  const fs::path list = *catalog_dir / "paths.txt";
  const fs::path locate_db = *catalog_dir / "plocate.db";
  const fs::path complete = *catalog_dir / "complete";
  const bool reuse = fs::exists(complete);
  std::optional<VaultManager> vault;
  vault.emplace(open_vault(vault_dir));
  if (reuse) {
    std::printf("catalog kept in %s\n", catalog_dir->c_str());
  } else {
    const double write_seconds = make_catalog(*vault, entries, list);
    std::printf("catalog of %zu entries written in %.2f s (with its search index)\n", entries,
                write_seconds);
    std::ofstream(complete) << entries << "\n";
  }
  {
    auto built = varmello::base::run_process(
        {.program = "plocate-build", .args = {"-p", list.string(), locate_db.string()}});
    if (!built || !built->success()) fail("plocate-build failed");
    std::printf("catalog database %.0f MB, plocate database %.0f MB\n",
                static_cast<double>(fs::file_size(vault_dir / "catalog.db")) / 1e6,
                static_cast<double>(fs::file_size(locate_db)) / 1e6);
  }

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

  // From a cold cache: the catalog reopened (so that the connection's own cache holds only what
  // the open read), then its files dropped from the page cache, then one search.
  std::vector<double> cold;
  std::map<std::string, double> slowest_cold;
  for (int round = 0; round < cold_rounds; ++round) {
    for (const std::string& query : queries()) {
      vault.reset();
      vault.emplace(open_vault(vault_dir));
      drop_catalog_from_page_cache(vault_dir);
      const auto start = Clock::now();
      auto hits = varmello::vault::global_search(*vault, query, kLimit);
      cold.push_back(elapsed_ms(start));
      slowest_cold[query] = std::max(slowest_cold[query], cold.back());
      if (!hits) failed = true;
    }
  }
  vault.reset();

  print_slowest(
      ("slowest queries in process (longest of " + std::to_string(runs) + " rounds)").c_str(),
      slowest);
  const Summary in_process = summarise(ours_in_process);
  const Summary ours = summarise(ours_process);
  const Summary theirs = summarise(plocate_process);
  std::printf("%zu queries x %d rounds, sides alternating, limit %lld\n", queries().size(), runs,
              static_cast<long long>(kLimit));
  std::printf("ours, in process:   min %7.2f  median %7.2f  max %7.2f ms\n", in_process.min,
              in_process.median, in_process.max);
  std::printf("ours, process:      min %7.2f  median %7.2f  max %7.2f ms\n", ours.min, ours.median,
              ours.max);
  std::printf("plocate, process:   min %7.2f  median %7.2f  max %7.2f ms\n", theirs.min,
              theirs.median, theirs.max);
  std::printf("median ratio, processes (ours / plocate): %.2f\n", ours.median / theirs.median);
  if (!cold.empty()) {
    const Summary from_cold = summarise(cold);
    std::printf("ours, cold cache:   min %7.2f  median %7.2f  max %7.2f ms (%d round%s)\n",
                from_cold.min, from_cold.median, from_cold.max, cold_rounds,
                cold_rounds == 1 ? "" : "s");
    print_slowest("slowest queries from a cold cache", slowest_cold);
  }
  const bool goal = in_process.median < 10 && in_process.max < 50;
  const bool bar = in_process.median < 30 && in_process.max < 100;
  std::printf(
      "in-process search: goal (median < 10 ms, max < 50 ms) %s; bar (median < 30 ms, "
      "max < 100 ms) %s\n",
      goal ? "met" : "missed", bar ? "met" : "MISSED");
  if (failed) std::fprintf(stderr, "catalog_search_bench: a search failed\n");
  return failed || !bar ? 1 : 0;
}
