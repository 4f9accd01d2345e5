/*
 * Decides which names a transfer leaves out, walks a source folder under that rule, and turns the
 * stored option numbers into the values a job runs with. Both the walk and the path check end in
 * should_skip_name, so one rule holds for the source and for what lies below it. The number
 * functions keep no state and apply their bounds on each call, leaving the options unchanged.
 */
#include "core/transfer_options.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/file_walk_internal.h"

namespace varmello::core {
namespace {

// File-system clutter left by other operating systems; only "desktop.ini" ignores case.
constexpr std::array<std::string_view, 6> kClutterNames = {
    ".DS_Store", "Thumbs.db", ".Trashes", ".fseventsd", ".Spotlight-V100", ".TemporaryItems",
};

bool is_clutter_name(std::string_view name) {
  if (std::find(kClutterNames.begin(), kClutterNames.end(), name) != kClutterNames.end()) {
    return true;
  }
  if (name.starts_with("._")) return true;
  return base::ascii_lowercase(name) == "desktop.ini";
}

// The pattern must not be empty, since front() and back() need a character; should_skip_name drops
// empty ones first.
bool matches_pattern(std::string_view name, std::string_view pattern) {
  bool star_first = pattern.front() == '*';
  bool star_last = pattern.back() == '*';
  // A lone "*" fails the size test and goes on to the next branch, where the empty remainder
  // matches any name. "**" stays here and matches any name too, because an empty text is found
  // everywhere.
  if (star_first && star_last && pattern.size() > 1) {
    return name.find(pattern.substr(1, pattern.size() - 2)) != std::string_view::npos;
  }
  if (star_first) return name.ends_with(pattern.substr(1));
  if (star_last) return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return name == pattern;
}

}  // namespace

bool should_skip_name(std::string_view name, const TransferOptions& options) {
  if (options.skip_hidden_system && is_clutter_name(name)) return true;
  for (const std::string& raw : options.exclude_patterns) {
    // Patterns are trimmed before use, so one made only of blanks excludes nothing.
    std::string_view pattern = base::trim_white_space(raw);
    if (!pattern.empty() && matches_pattern(name, pattern)) return true;
  }
  return false;
}

bool should_skip_path(const std::filesystem::path& path, const TransferOptions& options) {
  auto name = internal::final_name_text(path);
  return name && should_skip_name(*name, options);
}

void walk_transfer_source(const std::filesystem::path& source, const TransferOptions& options,
                          const TransferSourceVisitor& visit) {
  if (should_skip_path(source, options)) return;
  internal::walk_tree(source, [&](const std::filesystem::directory_entry& entry) {
    // The rule is asked before the visitor, so the visitor never sees a skipped entry. Skipping
    // prunes one branch, while a false from the visitor ends the whole walk.
    if (should_skip_path(entry.path(), options)) return internal::WalkStep::skip_children;
    return visit(entry) ? internal::WalkStep::enter : internal::WalkStep::stop;
  });
}

std::optional<std::uint64_t> transfer_entry_size(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  // symlink_status does not follow links, which lets a link be told from a file and its target be
  // checked separately.
  std::filesystem::file_status own = entry.symlink_status(error);
  if (error) return std::nullopt;
  if (std::filesystem::is_symlink(own)) {
    std::filesystem::file_status target = entry.status(error);
    if (error || !std::filesystem::is_regular_file(target)) return std::nullopt;
  } else if (!std::filesystem::is_regular_file(own)) {
    return std::nullopt;
  }
  std::uintmax_t size = entry.file_size(error);  // a link's target's
  // By now the entry is known to be a file, so a failed size query gives 0 and not none, and
  // callers still count the file.
  return error ? std::uint64_t{0} : static_cast<std::uint64_t>(size);
}

std::uint64_t effective_concurrency(const TransferOptions& options) {
  if (!options.concurrency) return 4;
  return std::clamp<std::uint64_t>(*options.concurrency, 1, 8);
}

std::uint32_t attempts_per_file(const TransferOptions& options) {
  // The cap comes before the addition: 255 retries become 5, which gives 6 attempts.
  return std::min<std::uint32_t>(options.max_retries, 5) + 1;
}

std::uint64_t retry_delay_ms(std::uint32_t attempts_made) {
  return 300 * static_cast<std::uint64_t>(attempts_made);
}

std::uint64_t bandwidth_pause_ms(std::uint64_t block_bytes, std::uint64_t file_size,
                                 std::uint32_t limit_mbps) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (limit_mbps == 0) return 0;
  // Multiplying before dividing keeps the precision, and 128 bits keep a large block from
  // overflowing. A 64 KiB block at 1 MiB/s gives 65536 * 1000 / 1048576 = 62.5, cut to 62 ms.
  unsigned __int128 needed = static_cast<unsigned __int128>(block_bytes) * 1000 /
                             (static_cast<unsigned __int128>(limit_mbps) * kMiB);
  std::uint64_t pause = needed > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(needed);
  if (file_size > 4 * kMiB) pause = std::min<std::uint64_t>(pause, 250);
  return pause;
}

}  // namespace varmello::core
