#pragma once
// The record of the cloud remote commands this machine has taken, so that each command id runs
// at most once here: the poller and the poll route may fetch the same pending list at the same
// time, and the cloud may hand a command out again when an acknowledgement got lost. Kept in
// "remote_commands_seen.json" in the configuration folder (written to a temporary sibling and
// renamed), the newest kRemoteCommandLedgerKeep entries.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::daemon {

inline constexpr std::string_view kRemoteCommandLedgerFile = "remote_commands_seen.json";
inline constexpr std::size_t kRemoteCommandLedgerKeep = 2000;
// The note a command taken by a run that ended before its outcome (an error that ended the
// run, or the program stopped) carries when the cloud hands it out again.
inline constexpr std::string_view kRemoteCommandInterrupted =
    "A parancs futása ezen a gépen megszakadt; nem fut újra";

struct RemoteCommandLedgerEntry {
  std::string id;
  std::string kind;
  std::string status;  // "running", "completed" or "failed"
  std::string note;
  std::uint64_t claimed_ms = 0;
  std::uint64_t finished_ms = 0;
};
VARMELLO_RECORD(RemoteCommandLedgerEntry, JREQ(id), JREQ(kind), JREQ(status), JDEF(note),
                JDEF(claimed_ms), JDEF(finished_ms));

struct RemoteCommandLedgerFile {
  std::vector<RemoteCommandLedgerEntry> commands;
};
VARMELLO_RECORD(RemoteCommandLedgerFile, JDEF(commands));

enum class ClaimOutcome {
  claimed,  // first sight: the caller runs it
  running,  // another run is executing it right now: leave it alone
  settled,  // ran before (or was interrupted): report `previous` again, do not run
};

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::claimed;
  RemoteCommandLedgerEntry previous;
};

class RemoteCommandLedger {
 public:
  // The one ledger of this folder in the process (the poller and the routes share it).
  static std::shared_ptr<RemoteCommandLedger> for_folder(const std::filesystem::path& folder);

  // Blocking (file I/O): call on the blocking pool.
  Claim claim(const std::string& id, const std::string& kind, std::uint64_t now_ms);
  void finish(const std::string& id, std::string status, std::string note, std::uint64_t now_ms);

  explicit RemoteCommandLedger(std::filesystem::path file);

 private:
  void load_locked();
  void save_locked();
  RemoteCommandLedgerEntry* find_locked(const std::string& id);

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<RemoteCommandLedgerEntry> entries_;
  std::string unknown_members_ = "{}";  // the file's keys this version does not know
  // Ids this process is executing now (a "running" entry read from the file is an interrupted
  // run of an earlier process, not one of these).
  std::vector<std::string> in_flight_;
};

}  // namespace varmello::daemon
