// Unpacking zips through the archive provider, side by side with Info-ZIP's `unzip` on the
// same archives: 10,000 files of 4 KiB, and one text-like file of 256 MiB. Both zips are packed
// once by the provider itself. Both sides are whole processes (this program started again with
// --unpack-once=ZIP --dest=DIR, which unpacks once and prints the number of files written),
// alternated (ours, unzip, ours, ...) over --runs=N (5) rounds, each run into a fresh
// destination after the file system has written back the run before (syncfs, untimed), the zips
// in the page cache for both. Every run's output is checked (the file count and the total size
// of what was written). Prints min and median of each side and the ratio of the medians (target
// <= 1.5 each); exits 1 when a target is missed or a side fails.
//
// The data lives in a temporary folder (every write checked) removed at the end, made under
// --data_dir=DIR (default: the temporary folder) so that the file system can be chosen.
//
//   archive_unpack_bench [--data_dir=DIR] [--runs=5]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/ids.h"
#include "base/process.h"
#include "vfs/provider_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kLargeSize = 256ull << 20;
constexpr int kSmallFiles = 10'000;
constexpr std::size_t kSmallSize = 4096;
constexpr double kTarget = 1.5;

// Text-like bytes (hex digits of a xorshift stream): deflate halves them, as it does real text.
std::string pattern(std::size_t size, std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 16 == 0) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
    }
    bytes[i] = kHex[(state >> ((i % 16) * 4)) & 0xF];
  }
  return bytes;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The folder the benchmark's data lives in, removed when the program ends (also on failure).
class DataDir {
 public:
  explicit DataDir(const fs::path& parent)
      : path_(parent / ("archive-unpack-bench-" + base::random_hex(12))) {
    fs::create_directories(path_);
  }
  ~DataDir() { remove_quietly(path_); }
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool write_file(const fs::path& path, const std::string& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "archive_unpack_bench: could not write %s\n", path.c_str());
  return static_cast<bool>(out);
}

bool pack(const std::vector<fs::path>& sources, const fs::path& zip) {
  auto packed = vfs::ArchiveVfsProvider::pack_zip(sources, zip);
  if (!packed) {
    std::fprintf(stderr, "archive_unpack_bench: packing %s failed: %s\n", zip.c_str(),
                 packed.error().to_string().c_str());
  }
  return packed.has_value();
}

bool make_small_zip(const fs::path& dir, const fs::path& zip) {
  const fs::path tree = dir / "tree";
  for (int i = 0; i < kSmallFiles; ++i) {
    const fs::path file =
        tree / ("d" + std::to_string(i / 500)) / ("f" + std::to_string(i) + ".txt");
    if (i % 500 == 0) fs::create_directories(file.parent_path());
    if (!write_file(file, pattern(kSmallSize, static_cast<std::uint64_t>(i)))) return false;
  }
  const bool packed = pack({tree}, zip);
  remove_quietly(tree);
  return packed;
}

bool make_large_zip(const fs::path& dir, const fs::path& zip) {
  const fs::path file = dir / "large.txt";
  for (std::uint64_t written = 0; written < kLargeSize; written += 1 << 20) {
    if (!write_file(file, pattern(1 << 20, written), written > 0)) return false;
  }
  const bool packed = pack({file}, zip);
  remove_quietly(file);
  return packed;
}

// Into the page cache, for both sides alike.
void read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// Writes back every dirty page of the file system holding `path`, so that no side pays for the
// write-back of the run before it.
void settle(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::syncfs(fd);
    ::close(fd);
  }
}

// What a run left in its destination.
struct Unpacked {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

Unpacked count_files(const fs::path& dest) {
  Unpacked found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dest, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      ++found.files;
      found.bytes += it->file_size();
    }
  }
  return found;
}

// --unpack-once: unpacks ZIP into DEST and prints the number of files written.
int unpack_once(const fs::path& zip, const fs::path& dest) {
  auto unpacked = vfs::ArchiveVfsProvider::unpack_archive(zip, dest);
  if (!unpacked) {
    std::fprintf(stderr, "archive_unpack_bench: %s\n", unpacked.error().to_string().c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(*unpacked));
  return 0;
}

struct Summary {
  double min = 0, median = 0;
};

Summary summarise(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  return {seconds.front(), n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2};
}

// One comparison: both sides alternated over `runs` rounds. Nothing when a side failed.
struct Comparison {
  const char* what;
  fs::path zip;
  Unpacked expected;
};

std::optional<std::pair<Summary, Summary>> compare(const Comparison& comparison,
                                                   const fs::path& self, const fs::path& dir,
                                                   int runs) {
  const fs::path dest = dir / "out";
  std::vector<double> ours, theirs;
  // One timed run of `request` into a fresh destination, its output checked.
  const auto run = [&](const base::ProcessRequest& request, std::vector<double>& times,
                       const char* side) {
    remove_quietly(dest);
    fs::create_directories(dest);
    settle(dir);
    const auto start = Clock::now();
    auto output = base::run_process(request);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!output || !output->success()) {
      std::fprintf(stderr, "archive_unpack_bench: %s (%s) failed: %s\n", side, comparison.what,
                   output ? output->stderr_text.c_str() : output.error().to_string().c_str());
      return false;
    }
    const Unpacked found = count_files(dest);
    if (found.files != comparison.expected.files || found.bytes != comparison.expected.bytes) {
      std::fprintf(stderr,
                   "archive_unpack_bench: %s (%s) wrote %llu files of %llu bytes, not %llu of "
                   "%llu\n",
                   side, comparison.what, static_cast<unsigned long long>(found.files),
                   static_cast<unsigned long long>(found.bytes),
                   static_cast<unsigned long long>(comparison.expected.files),
                   static_cast<unsigned long long>(comparison.expected.bytes));
      return false;
    }
    return true;
  };
  const auto timeout = std::chrono::minutes(5);
  for (int round = 0; round < runs; ++round) {
    if (!run({.program = self.string(),
              .args = {"--unpack-once=" + comparison.zip.string(), "--dest=" + dest.string()},
              .timeout = timeout},
             ours, "ours")) {
      return std::nullopt;
    }
    if (!run({.program = "unzip",
              .args = {"-q", "-o", comparison.zip.string(), "-d", dest.string()},
              .timeout = timeout},
             theirs, "unzip")) {
      return std::nullopt;
    }
  }
  remove_quietly(dest);
  return std::make_pair(summarise(ours), summarise(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = fs::temp_directory_path();
  std::optional<fs::path> unpack_zip, unpack_dest;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--unpack-once=")) {
      unpack_zip = arg.substr(14);
    } else if (arg.starts_with("--dest=")) {
      unpack_dest = arg.substr(7);
    } else if (arg.starts_with("--data_dir=")) {
      parent = arg.substr(11);
    } else if (arg.starts_with("--runs=")) {
      runs = std::max(5, std::stoi(arg.substr(7)));
    } else {
      std::fprintf(stderr, "archive_unpack_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (unpack_zip) {
    if (!unpack_dest) {
      std::fprintf(stderr, "archive_unpack_bench: --unpack-once needs --dest=DIR\n");
      return 2;
    }
    return unpack_once(*unpack_zip, *unpack_dest);
  }
  if (!base::find_program("unzip")) {
    std::fprintf(stderr, "archive_unpack_bench: unzip not found; run scripts/install-deps\n");
    return 2;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const DataDir data(parent);
  const std::vector<Comparison> comparisons = {
      {"10,000 files of 4 KiB", data.path() / "small.zip", {kSmallFiles, kSmallFiles * kSmallSize}},
      {"one 256 MiB file", data.path() / "large.zip", {1, kLargeSize}},
  };
  if (!make_small_zip(data.path(), comparisons[0].zip) ||
      !make_large_zip(data.path(), comparisons[1].zip)) {
    return 1;
  }
  std::printf("unpacking a zip against unzip -q -o, whole processes, %d alternated rounds, in %s\n",
              runs, parent.c_str());
  bool all_met = true;
  for (const Comparison& comparison : comparisons) {
    read_whole(comparison.zip);
    const auto result = compare(comparison, self, data.path(), runs);
    if (!result) return 1;
    const auto& [ours, theirs] = *result;
    const double ratio = ours.median / theirs.median;
    std::printf("%-22s ours  min %8.1f ms  median %8.1f ms\n", comparison.what, ours.min * 1000,
                ours.median * 1000);
    std::printf(
        "%-22s unzip min %8.1f ms  median %8.1f ms   ours / unzip %.2f (target <= %.1f) %s\n", "",
        theirs.min * 1000, theirs.median * 1000, ratio, kTarget,
        ratio <= kTarget ? "ok" : "MISSED");
    all_met = all_met && ratio <= kTarget;
  }
  return all_met ? 0 : 1;
}
