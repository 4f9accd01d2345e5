#pragma once
// Keeps two windows that edit one record from undoing each other's changes. A save may carry
// the update time of the copy it was made from (`expected_updated_at_ms`); the store compares
// it with the stored record's under the same lock or transaction as its write, and refuses a
// save made from a copy that has changed since. A save without it is stored as before.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace varmello::base {

inline constexpr std::string_view kStaleRecordMessage =
    "A rekordot időközben egy másik ablak módosította. Töltsd újra.";
inline constexpr std::string_view kStaleRecordMessageEnglish =
    "This record was changed in another window since you opened it. Reload to see the change.";

// Success when `expected` is absent or equals `stored`; otherwise a conflict whose message is
// kStaleRecordMessage.
inline Result<void> check_record_revision(std::optional<std::uint64_t> expected,
                                          std::uint64_t stored) {
  if (!expected || *expected == stored) return ok();
  return Error::conflict(std::string(kStaleRecordMessage));
}

// Whether `error` is the refusal of a stale save.
inline bool is_stale_record(const Error& error) {
  return error.kind() == ErrorKind::conflict && error.message() == kStaleRecordMessage;
}

// The update time a change stores: the clock's time, yet always after the stored one, so that
// two saves within one millisecond (or under a clock set back) still leave different revisions.
inline std::uint64_t next_record_revision(std::uint64_t now_ms, std::uint64_t stored_ms) {
  return std::max(now_ms, stored_ms + 1);
}

}  // namespace varmello::base
