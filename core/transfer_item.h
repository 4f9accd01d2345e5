#pragma once
// One file of a copy or move job, and the job's failures grouped by normalised message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/transfer_enums.h"

namespace varmello::core {

struct TransferItem {
  std::string id;           // hyphenated lower-case UUID v4, fixed at planning
  std::string source_path;  // lossy UTF-8 text
  std::string dest_path;
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_done = 0;
  TransferItemStatus status = TransferItemStatus::pending;
  std::optional<std::string> source_blake3;
  std::optional<std::string> dest_blake3;
  std::optional<std::string> error;

  friend bool operator==(const TransferItem&, const TransferItem&) = default;
};
// The array form needs all nine values; the optional texts may be null there.
VARMELLO_RECORD(TransferItem, JREQ(id), JREQ(source_path), JREQ(dest_path), JREQ(total_bytes),
                JREQ(bytes_done), JREQ(status), JREQ(source_blake3), JREQ(dest_blake3),
                JREQ(error));

struct TransferErrorGroup {
  std::string message;
  std::uint64_t count = 0;
  std::vector<std::string> sample_paths;  // source paths of the first failed items, at most 3

  friend bool operator==(const TransferErrorGroup&, const TransferErrorGroup&) = default;
};
VARMELLO_RECORD(TransferErrorGroup, JREQ(message), JREQ(count), JDEF(sample_paths));

// The text a failed item without an error counts as having.
inline constexpr std::string_view kMissingFailureText = "I/O hiba";
inline constexpr std::size_t kMaxErrorGroups = 12;
inline constexpr std::size_t kMaxGroupSamplePaths = 3;
inline constexpr std::size_t kMaxGroupMessageCharacters = 140;

// The group message of a failure text: one of the fixed messages when a known needle occurs
// in it (ASCII case ignored), else its first line, trimmed, with a temporary file's name
// replaced by "<temp-part>" and cut to 140 characters.
std::string normalize_error_group_key(std::string_view failure_text);

// The groups of the failed items: largest count first, equal counts by message in byte order,
// at most twelve.
std::vector<TransferErrorGroup> build_error_groups(const std::vector<TransferItem>& items);

}  // namespace varmello::core
