/*
 * Finds files with equal content by narrowing in two steps, first by size and then by digest, so
 * that a file with a unique size is never read. The walk collects candidates by size, hash_all
 * reads those that share a size, and a second pass over the same map hands the digests back to
 * their files. Digests are matched by position alone, so both passes must visit the candidates in
 * the same order and skip the same sizes.
 */
#include "ops/duplicates.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/regular_file.h"
#include "base/saturating.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "ops/uri_paths_internal.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

constexpr std::size_t kHashBuffer = 262'144;
constexpr std::size_t kMaxHashThreads = 4;
constexpr std::size_t kFilesPerHashThread = 64;

struct Candidate {
  fs::path path;
  std::uint64_t modified_ms;
};

// The name is left empty when the path has no final component to show.
DuplicateFileEntry file_entry(const Candidate& candidate) {
  return {.uri = core::VfsUri::local(candidate.path).canonical(),
          .path = base::path_to_text(candidate.path),
          .name = vfs::final_name_text(candidate.path).value_or(""),
          .modified_ms = candidate.modified_ms};
}

// The digests of the files, in their order; none where a file cannot be hashed. The files are
// independent, so a few threads hash them at once (reading waits on the disk, hashing uses a
// core); each file is still read once through one buffer.
std::vector<std::optional<std::string>> hash_all(const std::vector<const Candidate*>& files) {
  // One slot per file exists from the start and the vector never grows, so threads can fill
  // different slots without a lock.
  std::vector<std::optional<std::string>> digests(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one thread, so a slow large file does not
    // hold up the others. A file that fails to hash leaves its slot empty and the loop goes on.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (auto digest = hash_file_blake3(files[i]->path)) digests[i] = std::move(*digest);
    }
  };
  // One thread per 64 files begun, up to four and no more than the cores: 100 files on 8 cores
  // give min(4, 8, 100 / 64 + 1) = 2. hardware_concurrency may report 0 when it does not know,
  // hence the lower bound of 1.
  std::size_t threads =
      std::min<std::size_t>({kMaxHashThreads, std::max(1u, std::thread::hardware_concurrency()),
                             files.size() / kFilesPerHashThread + 1});
  std::vector<std::jthread> helpers;
  // Starts at 1 because the calling thread takes a share of the work itself; a short list starts
  // no helper.
  for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  return digests;
}

}  // namespace

Result<std::string> hash_file_blake3(const fs::path& path, std::uint64_t max_bytes) {
  base::UniqueFd fd = TRY(base::open_regular_file(path));
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBuffer);
  crypto::Blake3Hasher hasher;
  std::uint64_t total = 0;
  while (true) {
    std::size_t got = TRY(base::sys::read(fd.get(), {buffer.get(), kHashBuffer}));
    if (got == 0) break;
    total += got;
    // Checked before hashing, and exactly max_bytes still passes: with a limit of 10, ten bytes
    // are hashed and eleven are refused. At most one buffer is read beyond the limit.
    if (total > max_bytes) {
      return Error::invalid("File content exceeds " + std::to_string(max_bytes) +
                            " bytes: " + base::path_to_text(path));
    }
    hasher.update(std::string_view(buffer.get(), got));
  }
  crypto::Blake3Digest digest = hasher.finalize();
  return crypto::to_hex(digest);
}

Result<DuplicateScanResponse> find_duplicates(std::string_view root_uri,
                                              std::optional<std::uint64_t> min_size,
                                              HiddenFiles hidden) {
  fs::path root = TRY(local_path_of(root_uri, "Duplicate scan requires local:// path"));
  auto info = base::sys::stat(root);
  if (!info || !S_ISDIR(info->st_mode)) {
    return Error::invalid("A célútvonal nem létező mappa: " + base::path_to_text(root));
  }
  // Raises 0 to 1, so empty files, which are all alike, never form a group.
  std::uint64_t effective_min = std::max<std::uint64_t>(min_size.value_or(0), 1);

  DuplicateScanResponse response;
  response.root_uri = std::string(root_uri);
  // Ordered by size, which gives both later passes the same sequence. The map is not changed after
  // the walk, so pointers to its candidates stay valid.
  std::map<std::uint64_t, std::vector<Candidate>> by_size;
  // The folder itself is the walk's first entry: a hidden folder yields nothing.
  std::string root_name = vfs::final_name_bytes(root).value_or(root.native());
  bool root_hidden = hidden == HiddenFiles::skip && root_name.starts_with('.');
  if (!root_hidden) {
    vfs::walk_tree(root, 0, [&](const vfs::WalkEntry& entry) {
      // Skipping a hidden folder drops its whole subtree, visible names included.
      if (hidden == HiddenFiles::skip && entry.name.starts_with('.')) {
        return vfs::WalkStep::skip_children;
      }
      // Folders, links and special files are passed over without being counted; enter lets the
      // walk go on into folders.
      if (!entry.is_regular()) return vfs::WalkStep::enter;
      ++response.scanned_files;
      auto size = static_cast<std::uint64_t>(entry.info.st_size);
      if (size >= effective_min) {
        by_size[size].push_back({entry.path, vfs::modified_ms(entry.info)});
      }
      return vfs::WalkStep::enter;
    });
  }

  // Only files that share their size with another are read, each once.
  std::vector<const Candidate*> to_hash;
  for (const auto& [size, candidates] : by_size) {
    if (candidates.size() < 2) continue;
    for (const Candidate& candidate : candidates) to_hash.push_back(&candidate);
  }
  std::vector<std::optional<std::string>> digests = hash_all(to_hash);

  // Runs on across sizes. With one file of 3 bytes, three of 10 and two of 500, slots 0 to 2
  // belong to size 10 and slots 3 and 4 to size 500; the lone file has none.
  std::size_t next_digest = 0;
  for (const auto& [size, candidates] : by_size) {
    if (candidates.size() < 2) continue;
    std::map<std::string, std::vector<const Candidate*>> by_digest;
    for (const Candidate& candidate : candidates) {
      // The position advances before the test for a missing digest. Otherwise one unreadable file
      // would shift all later digests onto the wrong files.
      std::optional<std::string>& digest = digests[next_digest++];
      if (!digest) continue;  // gone or unreadable since the walk: left out
      by_digest[std::move(*digest)].push_back(&candidate);
    }
    for (auto& [digest, copies] : by_digest) {
      // Equal size was not enough: a file whose content matches no other is dropped here.
      if (copies.size() < 2) continue;
      DuplicateGroup group;
      group.blake3 = digest;
      group.size = size;
      group.wasted_bytes = base::saturating_multiply<std::uint64_t>(size, copies.size() - 1);
      for (const Candidate* copy : copies) group.files.push_back(file_entry(*copy));
      base::saturating_accumulate(response.total_wasted_bytes, group.wasted_bytes);
      response.groups.push_back(std::move(group));
    }
  }
  // Groups that waste the same amount keep the order of the maps, smaller size first and then by
  // digest, so the result does not depend on thread timing.
  std::stable_sort(response.groups.begin(), response.groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) {
                     return a.wasted_bytes > b.wasted_bytes;
                   });
  response.total_groups = response.groups.size();
  return response;
}

}  // namespace varmello::ops
