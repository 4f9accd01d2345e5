#pragma once
// The request bodies of the transfer routes (create, continue, preflight) and the preflight's
// answer. Locations are VfsUri texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/transfer_enums.h"
#include "core/transfer_options.h"

namespace varmello::core {

// POST "/api/transfers". The array form needs at least the first three values.
struct CreateTransferRequest {
  std::vector<std::string> sources;
  std::string dest_dir;
  TransferMode mode = TransferMode::copy;
  bool verify_after_copy = false;
  ConflictPolicy conflict_policy = ConflictPolicy::overwrite_newer;
  std::optional<std::string> target_name;
  TransferOptions options;

  friend bool operator==(const CreateTransferRequest&, const CreateTransferRequest&) = default;
};
VARMELLO_RECORD(CreateTransferRequest, JREQ(sources), JREQ(dest_dir), JREQ(mode),
                JDEF(verify_after_copy), JDEF(conflict_policy), JDEF(target_name), JDEF(options));

// The target name of a create request as planning uses it: trimmed, a blank one counts as
// none. A given name needs exactly one source and must not be ".", ".." or hold "/" or "\".
base::Result<std::optional<std::string>> effective_target_name(
    const std::optional<std::string>& target_name, std::size_t source_count);

// POST "/api/transfers/{id}/continue". Nothing is required.
struct ContinueTransferRequest {
  std::optional<std::string> new_dest_dir;
  std::optional<ConflictPolicy> conflict_policy;
  bool include_failed = true;
  bool include_pending = true;
  std::optional<bool> verify_after_copy;

  friend bool operator==(const ContinueTransferRequest&, const ContinueTransferRequest&) = default;
};
VARMELLO_RECORD(ContinueTransferRequest, JDEF(new_dest_dir), JDEF(conflict_policy),
                JDEF(include_failed), JDEF(include_pending), JDEF(verify_after_copy));

// A continue body is never refused for its form: an empty body or one that does not read as
// the record continues with every key at its default.
ContinueTransferRequest read_continue_request_leniently(std::string_view body);

// POST "/api/transfers/preflight". The array form needs at least the first two values.
struct TransferPreflightRequest {
  std::vector<std::string> sources;
  std::string dest_dir;
  bool skip_hidden_system = false;
  std::vector<std::string> exclude_patterns;

  friend bool operator==(const TransferPreflightRequest&,
                         const TransferPreflightRequest&) = default;
};
VARMELLO_RECORD(TransferPreflightRequest, JREQ(sources), JREQ(dest_dir), JDEF(skip_hidden_system),
                JDEF(exclude_patterns));

struct TransferPreflightResponse {
  std::uint64_t estimated_files = 0;
  std::uint64_t estimated_bytes = 0;
  std::uint64_t dest_free_bytes = 0;
  std::uint64_t dest_total_bytes = 0;  // 0: no mounted disk holds the destination
  bool enough_vurad = true;
  bool scan_truncated = false;  // the estimate is a lower bound
  std::string dest_volume_label;
  std::optional<std::string> warning;  // set exactly when enough_vurad is false

  friend bool operator==(const TransferPreflightResponse&,
                         const TransferPreflightResponse&) = default;
};
VARMELLO_RECORD(TransferPreflightResponse, JREQ(estimated_files), JREQ(estimated_bytes),
                JREQ(dest_free_bytes), JREQ(dest_total_bytes), JREQ(enough_vurad),
                JREQ(scan_truncated), JREQ(dest_volume_label), JREQ(warning));

}  // namespace varmello::core
