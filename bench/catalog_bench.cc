// The file catalog's speed: the local-folder scan of a generated tree (first scan and rescan of
// the unchanged tree), and the name search over one million catalogued entries.
// bench/run-catalog-vs-find compares the scans with `find | xargs b3sum` and `find` on the same
// tree and checks the targets.
//
//   catalog_bench --make-tree=DIR [--files=100000] [--max-size=1048576] [--folder-files=N]
//                                                    generate the tree (sizes log-uniform from
//                                                    1 KiB, or the largest size when smaller,
//                                                    to the largest; with N, N files a folder
//                                                    six levels deep) and exit
//   catalog_bench --vault=VAULT                      create (or open) the vault VAULT and exit
//   catalog_bench --scan-once=DIR --vault=VAULT      scan DIR once into VAULT's catalog, print
//                                                    "FILES HASHED" and exit (1 on failure)
//   catalog_bench --tree=DIR                         add the scan benchmarks over DIR
//   catalog_bench [--entries=1000000]                the search benchmarks (always present)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "vault/catalog/local_scan.h"
#include "vault/catalog/search.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using varmello::vault::VaultManager;

// A temporary folder removed at exit.
class ScratchDir {
 public:
  ScratchDir()
      : path_(fs::temp_directory_path() / ("catalog-bench-" + varmello::base::random_hex(12))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    if (std::getenv("CATALOG_BENCH_KEEP") != nullptr) {
      std::fprintf(stderr, "catalog_bench: kept %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

VaultManager open_vault(const fs::path& dir) {
  auto vault = VaultManager::open(dir);
  if (!vault) {
    std::fprintf(stderr, "catalog_bench: %s\n", vault.error().to_string().c_str());
    std::exit(2);
  }
  return std::move(*vault);
}

// N files in 100-file folders two levels deep (or, with `folder_files`, that many files per
// folder in folders six levels deep, as a deep tree of small folders has them), sizes log-uniform
// from 1 KiB to 1 MiB, content from a fixed pseudo-random stream so that every file differs.
int make_tree(const fs::path& root, std::size_t files, std::size_t max_size,
              std::size_t folder_files) {
  constexpr std::size_t kMaxSize = std::size_t{1} << 20;
  max_size = std::clamp<std::size_t>(max_size, 16, kMaxSize);
  const double min_size = std::min<double>(1024.0, static_cast<double>(max_size));
  std::vector<char> stream(kMaxSize + 4096);
  std::uint64_t state = 0x9e3779b97f4a7c15;
  for (std::size_t i = 0; i + 8 <= stream.size(); i += 8) {
    state = state * 6364136223846793005 + 1442695040888963407;
    std::memcpy(&stream[i], &state, 8);
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files; ++i) {
    state = state * 6364136223846793005 + 1442695040888963407;
    const double u = static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    const auto size =
        static_cast<std::size_t>(min_size * std::pow(static_cast<double>(max_size) / min_size, u));
    char folder[64];
    if (folder_files == 0) {
      std::snprintf(folder, sizeof folder, "d%03zu/e%02zu", i / 1000, (i / 100) % 10);
    } else {
      // Six levels, one per decimal digit of the file's group.
      const std::size_t group = i / folder_files;
      std::snprintf(folder, sizeof folder, "%zu/%zu/%zu/%zu/%zu/%zu", group / 100000 % 10,
                    group / 10000 % 10, group / 1000 % 10, group / 100 % 10, group / 10 % 10,
                    group % 10);
    }
    const fs::path dir = root / folder;
    if (i % (folder_files == 0 ? 100 : folder_files) == 0) fs::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06zu.bin", i);
    std::ofstream out(dir / name, std::ios::binary);
    // The index in front keeps files of equal size apart.
    out.write(reinterpret_cast<const char*>(&i), sizeof i);
    out.write(stream.data() + (i * 8) % 4096, static_cast<std::streamsize>(size - sizeof i));
    out.close();
    if (!out) {
      std::fprintf(stderr, "catalog_bench: could not write %s\n", (dir / name).c_str());
      return 1;
    }
    total += size;
  }
  std::ofstream(root / ".bench-tree-complete") << files << "\n";
  std::printf("catalog_bench: %zu files, %.2f GiB in %s\n", files,
              static_cast<double>(total) / (1024.0 * 1024 * 1024), root.c_str());
  return 0;
}

int scan_once(const fs::path& tree, const fs::path& vault_dir) {
  VaultManager vault = open_vault(vault_dir);
  auto summary = varmello::vault::scan_local_path(vault, tree.string(), std::nullopt, false);
  if (!summary) {
    std::fprintf(stderr, "catalog_bench: %s\n", summary.error().to_string().c_str());
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(summary->scanned_files),
              static_cast<unsigned long long>(summary->hashed_files));
  return 0;
}

void BM_CatalogFirstScan(benchmark::State& state, const fs::path& tree) {
  for (auto _ : state) {
    state.PauseTiming();
    auto scratch = std::make_unique<ScratchDir>();
    VaultManager vault = open_vault(scratch->path());
    state.ResumeTiming();
    auto summary = varmello::vault::scan_local_path(vault, tree.string(), std::nullopt, false);
    if (!summary) {
      state.SkipWithError(summary.error().to_string().c_str());
      break;
    }
    state.counters["files"] = static_cast<double>(summary->scanned_files);
    state.counters["hashed"] = static_cast<double>(summary->hashed_files);
    state.PauseTiming();
    scratch.reset();
    state.ResumeTiming();
  }
}

void BM_CatalogRescan(benchmark::State& state, const fs::path& tree) {
  ScratchDir scratch;
  VaultManager vault = open_vault(scratch.path());
  if (!varmello::vault::scan_local_path(vault, tree.string(), std::nullopt, false)) {
    state.SkipWithError("first scan failed");
    return;
  }
  for (auto _ : state) {
    auto summary = varmello::vault::scan_local_path(vault, tree.string(), std::nullopt, false);
    if (!summary || summary->hashed_files != 0) {
      state.SkipWithError("rescan failed or hashed files");
      break;
    }
  }
}

// One million entries over four volumes, written straight into the catalog tables: names like
// a camera's and an office's, in folders by year and month, every file hashed.
struct SearchCatalog {
  ScratchDir scratch;
  std::optional<VaultManager> vault;
};

SearchCatalog& search_catalog(std::size_t entries) {
  static SearchCatalog catalog = [&] {
    SearchCatalog made;
    made.vault.emplace(open_vault(made.scratch.path()));
    auto lock = made.vault->lock_database(varmello::vault::DatabaseUser::storage_module);
    auto& connection = lock->connection();
    auto transaction = varmello::vault::db::Transaction::begin(connection);
    for (int v = 0; v < 4; ++v) {
      (void)connection.execute(
          "INSERT INTO volumes (id, label, mount_path, fs_type) VALUES (?1, ?2, ?3, 'local')",
          "VL-VOL-BENCH" + std::to_string(v), "Volume " + std::to_string(v),
          "/nowhere/volume" + std::to_string(v));
    }
    auto insert = connection.prepare(
        "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
        "extension) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
    static const char* kWords[] = {"IMG",  "DSC",    "Report", "invoice", "holiday",
                                   "scan", "Budget", "notes",  "photo",   "track"};
    static const char* kExtensions[] = {"jpg", "png", "pdf", "docx", "mp3", "txt"};
    for (std::size_t i = 0; i < entries; ++i) {
      const std::string name =
          std::string(kWords[i % 10]) + "_" + std::to_string(i) + "." + kExtensions[i % 6];
      const std::string rel_path =
          std::to_string(2000 + (i / 40000) % 25) + "/" + std::to_string(1 + i % 12) + "/" + name;
      // A quarter of the contents lie on a second volume too.
      char hash[65];
      std::snprintf(hash, sizeof hash, "%016zx%048d", i % 750'000, 0);
      (void)insert->reset();
      (void)insert->bind_all("VL-VOL-BENCH" + std::to_string(i % 4), rel_path, name,
                             static_cast<std::int64_t>(i * 37 % 5'000'000),
                             static_cast<std::int64_t>(1'600'000'000'000 + i),
                             std::string_view(hash), std::string(kExtensions[i % 6]));
      (void)insert->run();
    }
    (void)transaction->commit();
    return made;
  }();
  return catalog;
}

void BM_GlobalSearch(benchmark::State& state, std::size_t entries, std::string query) {
  SearchCatalog& catalog = search_catalog(entries);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = varmello::vault::global_search(*catalog.vault, query, 200);
    if (!found) {
      state.SkipWithError(found.error().to_string().c_str());
      break;
    }
    hits = found->size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  std::optional<fs::path> tree;
  std::optional<fs::path> make, scan, vault_dir;
  std::size_t files = 100'000;
  std::size_t max_size = std::size_t{1} << 20;
  std::size_t entries = 1'000'000;
  std::size_t folder_files = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--tree=")) {
      tree = fs::path(std::string(arg.substr(7)));
    } else if (arg.starts_with("--make-tree=")) {
      make = fs::path(std::string(arg.substr(12)));
    } else if (arg.starts_with("--scan-once=")) {
      scan = fs::path(std::string(arg.substr(12)));
    } else if (arg.starts_with("--vault=")) {
      vault_dir = fs::path(std::string(arg.substr(8)));
    } else if (arg.starts_with("--files=")) {
      files = std::stoul(std::string(arg.substr(8)));
    } else if (arg.starts_with("--max-size=")) {
      max_size = std::stoul(std::string(arg.substr(11)));
    } else if (arg.starts_with("--folder-files=")) {
      folder_files = std::stoul(std::string(arg.substr(15)));
    } else if (arg.starts_with("--entries=")) {
      entries = std::stoul(std::string(arg.substr(10)));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (make) return make_tree(*make, files, max_size, folder_files);
  if (vault_dir && !scan) {
    open_vault(*vault_dir);
    return 0;
  }
  if (scan) {
    if (!vault_dir) {
      std::fprintf(stderr, "catalog_bench: --scan-once needs --vault=DIR\n");
      return 2;
    }
    return scan_once(*scan, *vault_dir);
  }
  if (tree) {
    benchmark::RegisterBenchmark("BM_CatalogFirstScan", BM_CatalogFirstScan, *tree)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_CatalogRescan", BM_CatalogRescan, *tree)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  for (const char* query : {"photo", "holiday_77", "2013/7/invoice", "no-such-name"}) {
    benchmark::RegisterBenchmark(("BM_GlobalSearch/" + std::string(query)).c_str(), BM_GlobalSearch,
                                 entries, std::string(query))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
