#include "vault/knowledge/brain_readers_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/syscall.h"
#include "base/url.h"
#include "vault/vault_manager.h"

namespace varmello::vault::brain_internal {
namespace {

// More threads than this gain little on one search: each part still reads its own lists.
constexpr std::size_t kMostSearchThreads = 4;
// Vaults whose readers are kept; tests open many.
constexpr std::size_t kReaderVaultsKept = 2;

std::mutex readers_mutex;
std::map<std::string, std::vector<std::unique_ptr<BrainReaders::Reader>>>& idle_readers() {
  static std::map<std::string, std::vector<std::unique_ptr<BrainReaders::Reader>>> kept;
  return kept;
}

bool same_file(const BrainReaders::Reader& reader, const struct stat& status) {
  return reader.device == static_cast<std::uint64_t>(status.st_dev) &&
         reader.inode == static_cast<std::uint64_t>(status.st_ino);
}

// A read-only connection to `file` ("mode=ro": a missing file is an error, never created). The
// path is percent-encoded for the URI, so that "?", "#" and "%" in a folder's name stay part of it.
std::unique_ptr<BrainReaders::Reader> open_reader(const std::string& file,
                                                  const struct stat& status) {
  auto connection = db::Connection::open("file:" + base::percent_encode(file, "/") + "?mode=ro");
  if (!connection) return nullptr;
  return std::make_unique<BrainReaders::Reader>(
      BrainReaders::Reader{.connection = std::move(*connection),
                           .device = static_cast<std::uint64_t>(status.st_dev),
                           .inode = static_cast<std::uint64_t>(status.st_ino)});
}

// Begins the read transaction and checks that it sees `state`.
bool begins_at(db::Connection& connection, const std::string& state) {
  if (!connection.execute_batch("BEGIN")) return false;
  auto seen = brain_index_state(connection);
  if (seen && *seen == state) return true;
  (void)connection.execute_batch("ROLLBACK");
  return false;
}

}  // namespace

base::Result<std::string> brain_index_state(db::Connection& connection) {
  db::Statement statement = TRY(connection.prepare(
      "SELECT ifnull((SELECT hex(block) FROM brain_docs_fts_data WHERE id=10), '') || '/' || "
      "(SELECT count(*) FROM brain_docs) || '/' || (SELECT ifnull(max(rowid), 0) FROM "
      "brain_docs)"));
  if (!TRY(statement.step())) return std::string();
  return TRY(statement.column_text(0));
}

std::size_t brain_search_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostSearchThreads);
}

BrainReaders BrainReaders::borrow(const std::filesystem::path& vault_dir, const std::string& state,
                                  std::size_t count) {
  BrainReaders readers;
  if (count == 0) return readers;
  std::error_code error;
  const std::filesystem::path file =
      std::filesystem::absolute(vault_dir / kCatalogDbFileName, error);
  if (error) return readers;
  const auto status = base::sys::lstat(file);
  if (!status || !S_ISREG(status->st_mode)) return readers;
  readers.key_ = file.string();
  std::vector<std::unique_ptr<Reader>> candidates;
  {
    std::lock_guard lock(readers_mutex);
    auto& kept = idle_readers();
    if (!kept.contains(readers.key_) && kept.size() >= kReaderVaultsKept) kept.clear();
    auto& idle = kept[readers.key_];
    while (!idle.empty() && candidates.size() < count) {
      candidates.push_back(std::move(idle.back()));
      idle.pop_back();
    }
  }
  for (auto& reader : candidates) {
    if (same_file(*reader, *status) && begins_at(reader->connection, state)) {
      readers.connections_.push_back(std::move(reader));
    }
  }
  while (readers.connections_.size() < count) {
    auto reader = open_reader(readers.key_, *status);
    if (reader == nullptr || !begins_at(reader->connection, state)) break;
    readers.connections_.push_back(std::move(reader));
  }
  return readers;
}

BrainReaders::~BrainReaders() {
  std::vector<std::unique_ptr<Reader>> ended;
  for (auto& reader : connections_) {
    // An idle reader keeps no pages (the search read them once), so that the service's memory
    // comes back to where it was after the answer.
    if (!reader->connection.execute_batch("ROLLBACK; PRAGMA shrink_memory")) continue;
    ended.push_back(std::move(reader));
  }
  if (ended.empty()) return;
  std::lock_guard lock(readers_mutex);
  auto& kept = idle_readers();
  if (!kept.contains(key_) && kept.size() >= kReaderVaultsKept) kept.clear();
  auto& idle = kept[key_];
  for (auto& reader : ended) idle.push_back(std::move(reader));
}

void run_brain_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  std::vector<std::jthread> threads;
  std::vector<std::size_t> left;  // parts no thread could be started for
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back([&work, part] { work(part); });
    } catch (const std::system_error&) {
      left.push_back(part);
    }
  }
  if (parts > 0) work(0);
  for (const std::size_t part : left) work(part);
}

}  // namespace varmello::vault::brain_internal
