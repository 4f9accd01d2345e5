#include "daemon/account/remote_command_ledger.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/state_file.h"

namespace varmello::daemon {

std::shared_ptr<RemoteCommandLedger> RemoteCommandLedger::for_folder(
    const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::weak_ptr<RemoteCommandLedger>> ledgers;
  const std::filesystem::path key = std::filesystem::weakly_canonical(folder);
  std::lock_guard lock(mutex);
  if (auto existing = ledgers[key].lock()) return existing;
  auto made = std::make_shared<RemoteCommandLedger>(key / kRemoteCommandLedgerFile);
  ledgers[key] = made;
  return made;
}

RemoteCommandLedger::RemoteCommandLedger(std::filesystem::path file) : file_(std::move(file)) {}

void RemoteCommandLedger::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  // A damaged ledger is set aside (base/state_file.h) rather than trusted or overwritten; one that
  // cannot be read now is kept, and is read again (and not written over) by the next command.
  auto read = base::read_state_file<RemoteCommandLedgerFile>(
      file_, std::numeric_limits<std::size_t>::max());
  if (!read) {
    loaded_ = false;
    base::log_warn("remote command ledger not read",
                   {{"file", file_.string()}, {"error", read.error().to_string()}});
    return;
  }
  entries_ = std::move(read->value.commands);
  unknown_members_ = std::move(read->unknown_members);
}

void RemoteCommandLedger::save_locked() {
  if (!loaded_) return;  // the file did not read: it is left as it is
  if (entries_.size() > kRemoteCommandLedgerKeep) {
    entries_.erase(
        entries_.begin(),
        entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - kRemoteCommandLedgerKeep));
  }
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  // Keys another version wrote are written back as they were.
  auto written = base::write_file_atomic(
      file_, base::with_unknown_state_file_members(
                 base::json::to_json_pretty(RemoteCommandLedgerFile{.commands = entries_}),
                 unknown_members_));
  if (!written) {
    base::log_warn("Remote command ledger not saved",
                   {{"file", file_.string()}, {"error", written.error().to_string()}});
  }
}

RemoteCommandLedgerEntry* RemoteCommandLedger::find_locked(const std::string& id) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const RemoteCommandLedgerEntry& entry) { return entry.id == id; });
  return found == entries_.end() ? nullptr : &*found;
}

Claim RemoteCommandLedger::claim(const std::string& id, const std::string& kind,
                                 std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  load_locked();
  if (std::find(in_flight_.begin(), in_flight_.end(), id) != in_flight_.end()) {
    return {.outcome = ClaimOutcome::running};
  }
  if (RemoteCommandLedgerEntry* entry = find_locked(id)) {
    Claim settled{.outcome = ClaimOutcome::settled, .previous = *entry};
    if (entry->status == "running") {
      settled.previous.status = "failed";
      settled.previous.note = std::string(kRemoteCommandInterrupted);
    }
    return settled;
  }
  entries_.push_back(
      {.id = id, .kind = kind, .status = "running", .note = {}, .claimed_ms = now_ms});
  in_flight_.push_back(id);
  save_locked();
  return {.outcome = ClaimOutcome::claimed};
}

void RemoteCommandLedger::finish(const std::string& id, std::string status, std::string note,
                                 std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  load_locked();
  std::erase(in_flight_, id);
  if (RemoteCommandLedgerEntry* entry = find_locked(id)) {
    entry->status = std::move(status);
    entry->note = std::move(note);
    entry->finished_ms = now_ms;
  }
  save_locked();
}

}  // namespace varmello::daemon
