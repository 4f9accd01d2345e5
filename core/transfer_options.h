#pragma once
// TransferOptions: the tuning switches of one copy or move job, and the name-skip rule that
// jobs, the preflight estimate and the smart-copy plan share.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::core {

// Values are stored as given (a concurrency of 100 is written back as 100); the bounds below
// are applied where the values are used.
struct TransferOptions {
  std::optional<std::uint64_t> concurrency;  // files in work at once; none means 4
  std::uint8_t max_retries = 1;
  bool stop_on_error = false;
  bool preserve_timestamps = true;
  bool skip_hidden_system = false;
  std::vector<std::string> exclude_patterns;
  std::uint32_t bandwidth_limit_mbps = 0;  // MiB/s per file; 0 means no limit
  bool sync_state_to_cloud = false;

  friend bool operator==(const TransferOptions&, const TransferOptions&) = default;
};
VARMELLO_RECORD(TransferOptions, JDEF(concurrency), JDEF(max_retries), JDEF(stop_on_error),
                JDEF(preserve_timestamps), JDEF(skip_hidden_system), JDEF(exclude_patterns),
                JDEF(bandwidth_limit_mbps), JDEF(sync_state_to_cloud));

// The name-skip rule for one file or folder name: the clutter names under
// `skip_hidden_system`, then the `exclude_patterns` ("*x*" contains, "*x" ends with, "x*"
// begins with, otherwise equals; case-sensitive, a "*" elsewhere is an ordinary character).
bool should_skip_name(std::string_view name, const TransferOptions& options);

// The rule applied to a path's final name. A path without a final name (a root, "..") or whose
// name is not valid UTF-8 is never skipped. A skipped folder is skipped with all it holds.
bool should_skip_path(const std::filesystem::path& path, const TransferOptions& options);

// What a copy or move takes from a folder source. The job planner expands it and the preflight
// counts it, so the estimate counts what the job copies: nothing when the skip rule names the
// folder itself; below it, every entry the rule does not name, an entry it names being left out
// with all it holds. Depth first, each folder before its contents, the entries of one folder in
// the order the system lists them; links inside are visited, not entered (the source itself is
// followed); entries that cannot be read are passed over. The visitor returns false to stop.
using TransferSourceVisitor = std::function<bool(const std::filesystem::directory_entry&)>;
void walk_transfer_source(const std::filesystem::path& source, const TransferOptions& options,
                          const TransferSourceVisitor& visit);

// The bytes a job copies for one entry of that walk: a regular file's size, and for a link to a
// regular file its target's size (the job copies such a link as the file's content); none for
// folders, other links and anything else. A size that cannot be read counts 0.
std::optional<std::uint64_t> transfer_entry_size(const std::filesystem::directory_entry& entry);

// How the job runner reads the numbers.
// Files of one job in work at once: 4 when none, 1 when 0, at most 8.
std::uint64_t effective_concurrency(const TransferOptions& options);
// Attempts per file: min(max_retries, 5) + 1.
std::uint32_t attempts_per_file(const TransferOptions& options);
// The wait before the next attempt: 300 ms times the attempts made so far.
std::uint64_t retry_delay_ms(std::uint32_t attempts_made);
// The pause after writing one block of `block_bytes` of a file of `file_size` bytes under
// `limit_mbps`: whole milliseconds the block needs at the limit, at most 250 for files above
// 4 MiB; 0 without a limit.
std::uint64_t bandwidth_pause_ms(std::uint64_t block_bytes, std::uint64_t file_size,
                                 std::uint32_t limit_mbps);

}  // namespace varmello::core
