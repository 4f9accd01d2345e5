#include "knowledge/path_ingest.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "base/text.h"
#include "core/vfs_uri.h"
#include "knowledge/extract.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/vault_manager.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// Every regular file under `root`, depth first, links not followed, excluded names pruned.
std::vector<fs::path> walk_files(const fs::path& root) {
  std::vector<fs::path> files;
  if (is_walk_excluded(base::path_to_text(root.filename()))) return files;
  std::error_code failed;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, failed);
  if (failed) return files;
  for (; it != fs::recursive_directory_iterator(); it.increment(failed)) {
    if (failed) break;
    const fs::directory_entry& entry = *it;
    if (is_walk_excluded(base::path_to_text(entry.path().filename()))) {
      std::error_code ignored;
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) it.disable_recursion_pending();
      continue;
    }
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) files.push_back(entry.path());
  }
  return files;
}

// How much earlier than the document's write a file's last change must lie for the file to pass
// as unchanged: file systems stamp times coarsely (a kernel tick, two seconds on FAT), so a file
// edited just after it was stored may carry a time slightly before the write.
constexpr std::chrono::milliseconds kModifiedMargin{5000};

// Unix milliseconds of a stat time stamp (negative before the epoch).
std::int64_t stamp_ms(const struct timespec& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000;
}

// A file's status as this process read it into its document: its identity, size, and
// modification and status-change times to the nanosecond.
struct ReadStatus {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static ReadStatus of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  bool operator==(const ReadStatus& other) const {
    const auto same = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
  }
};

// The status each file had when a deferring ingestion of this process last read it, by vault and
// location. A file whose status still equals it holds what its document was made from, however
// close to the document's write its times lie: without it a folder copied in seconds before a
// rule's run kept its times inside the margin below and was read again at every run, filling the
// run's limit for good. Forgotten at a restart (the time rule alone then decides) and, past its
// bound, all at once.
class ReadStatuses {
 public:
  bool matches(const std::string& key, const ReadStatus& status) {
    std::lock_guard lock(mutex_);
    const auto found = by_key_.find(key);
    return found != by_key_.end() && found->second == status;
  }
  void remember(std::string key, const ReadStatus& status) {
    std::lock_guard lock(mutex_);
    if (by_key_.size() >= kMostRemembered) by_key_.clear();
    by_key_.insert_or_assign(std::move(key), status);
  }

 private:
  static constexpr std::size_t kMostRemembered = 200'000;
  std::mutex mutex_;
  std::unordered_map<std::string, ReadStatus> by_key_;
};

ReadStatuses& read_statuses() {
  static ReadStatuses statuses;
  return statuses;
}

std::string read_status_key(const vault::VaultManager& vault, const std::string& uri) {
  return base::path_to_text(vault.vault_dir()) + '\n' + uri;
}

// The stored document's stamp when the file is the one it was made from: same size, and last
// changed before the document was written (by the margin). The last change is the later of the
// modification time and the status-change time: a program can set the modification time back
// (`cp -p`, `rsync -a`, an unpacked archive, `touch -d`), so a file replaced by one of the same
// size may carry an old one, but the status-change time moves to the real time of every write,
// rename into place, link and mode change, and no program sets it back. Anything else, a failed
// lookup included, is nullopt and the file goes to the store as usual.
std::optional<vault::StoredBrainDocStamp> unchanged_since_stored(vault::VaultManager& vault,
                                                                 const fs::path& file,
                                                                 const std::string& uri) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  auto stamp = vault::find_brain_doc_stamp(vault, uri);
  if (!stamp || !*stamp || (*stamp)->byte_size != static_cast<std::uint64_t>(status.st_size)) {
    return std::nullopt;
  }
  if (read_statuses().matches(read_status_key(vault, uri), ReadStatus::of(status))) return **stamp;
  const std::int64_t changed_ms = std::max(stamp_ms(status.st_mtim), stamp_ms(status.st_ctim));
  const auto written_ms = static_cast<std::int64_t>((*stamp)->updated_at_ms);
  if (changed_ms > written_ms - kModifiedMargin.count()) return std::nullopt;
  return **stamp;
}

std::string extension_text(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() <= 1 || !base::is_valid_utf8(ext)) return "";
  return base::ascii_lowercase(ext.substr(1));
}

}  // namespace

bool is_walk_excluded(std::string_view name) {
  return name == ".git" || name == "target" || name == "node_modules" ||
         name.starts_with(".DS_Store");
}

base::Result<fs::path> resolve_folder_path(std::string_view location) {
  const std::string_view trimmed = base::trim_white_space(location);
  if (trimmed.empty()) return base::Error::invalid("Hiányzó mappa útvonal.");
  if (auto parsed = core::VfsUri::parse(trimmed)) return fs::path(parsed->path());
  std::error_code failed;
  const fs::path as_path{std::string(trimmed)};
  (void)fs::status(as_path, failed);
  if (failed) {
    return base::Error::not_found("A megadott mappa nem található: " + base::path_to_text(as_path));
  }
  return as_path;
}

base::Result<std::vector<fs::path>> resolve_multi_roots(std::string_view single,
                                                        const std::vector<std::string>& locations) {
  std::vector<fs::path> roots;
  const auto add = [&](std::string_view text) {
    auto resolved = resolve_folder_path(text);
    if (!resolved) return;
    if (std::find(roots.begin(), roots.end(), *resolved) == roots.end()) roots.push_back(*resolved);
  };
  for (const std::string& location : locations) add(location);
  if (!base::trim_white_space(single).empty()) add(single);
  if (!roots.empty()) return roots;
  fs::path only = TRY(resolve_folder_path(single));
  return std::vector<fs::path>{std::move(only)};
}

PathsIngestResult run_paths_ingest_blocking(vault::VaultManager& vault,
                                            const PathsIngestRequest& request) {
  PathsIngestResult result;
  std::set<fs::path> seen;
  std::vector<vault::StoredBrainDocStamp> unchanged;
  for (const fs::path& root : request.roots) {
    if (result.ingested >= request.file_limit) break;
    if (request.walls.refuses(root)) {
      result.errors.push_back(IngestWalls::refusal(root));
      continue;
    }
    std::error_code failed;
    // A plain path that names nothing walks no files: say so, rather than answer a bare zero the
    // user would take for an empty folder.
    if (!fs::exists(root, failed) && !failed) {
      result.errors.push_back("A megadott mappa nem található: " + base::path_to_text(root));
      continue;
    }
    std::vector<fs::path> candidates;
    if (fs::is_regular_file(root, failed)) {
      candidates.push_back(root);
    } else {
      candidates = walk_files(root);
    }
    for (const fs::path& file : candidates) {
      if (result.ingested >= request.file_limit) break;
      if (!seen.insert(file).second) continue;
      // A root that holds the service's folders (the home folder) keeps their files out.
      if (request.walls.refuses(file)) {
        ++result.skipped;
        continue;
      }
      const std::string uri = "local://" + base::path_to_text(file);
      if (request.defer_unchanged) {
        if (auto stamp = unchanged_since_stored(vault, file, uri)) {
          unchanged.push_back(*stamp);
          continue;
        }
      }
      // Opened once and read from that descriptor: a file swapped for a link since the walk
      // listed it is not followed, and another name of one of the service's files is skipped.
      auto opened = request.walls.open(file);
      if (!opened) {
        ++result.skipped;
        continue;
      }
      // The status before the read: a change while the file is read shows at the next run.
      const struct stat before = opened->info;
      const bool have_before = request.defer_unchanged;
      auto extracted = extract_open_file_to_markdown(file, opened->fd.get());
      if (!extracted) {
        ++result.skipped;
        continue;
      }
      std::vector<std::string> tags = std::move(extracted->tags);
      for (const std::string& tag : request.extra_tags) {
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
      }
      const std::string name = file.filename().string();
      vault::IngestBrainDocReq doc{
          .source_kind = "local_file",
          .source_uri = uri,
          .source_machine = request.source_machine,
          .title = name.empty() || !base::is_valid_utf8(name) ? "Document" : name,
          .mime_or_ext = extension_text(file),
          .markdown = std::move(extracted->markdown),
          .sensitivity = request.sensitivity,
          .allowed_role_ids = request.allowed_role_ids,
          .allowed_agent_ids = request.allowed_agent_ids,
          .tags = std::move(tags),
          .byte_size = static_cast<std::uint64_t>(before.st_size),
          .force_reindex = request.force_reindex,
      };
      auto stored = vault::ingest_brain_document(vault, std::move(doc));
      if (!stored) {
        result.errors.push_back(base::path_to_text(file) + ": " + stored.error().to_string());
        continue;
      }
      if (have_before)
        read_statuses().remember(read_status_key(vault, uri), ReadStatus::of(before));
      ++result.ingested;
      result.pii_tokens += stored->pii_tokens_count;
      result.secrets_redacted += stored->secrets_redacted_count;
    }
  }
  // The unchanged files fill what the limit leaves, counted as the store counts an unchanged one.
  for (const vault::StoredBrainDocStamp& stamp : unchanged) {
    if (result.ingested >= request.file_limit) break;
    ++result.ingested;
    result.pii_tokens += stamp.pii_tokens_count;
    result.secrets_redacted += stamp.secrets_redacted_count;
  }
  return result;
}

}  // namespace varmello::knowledge
