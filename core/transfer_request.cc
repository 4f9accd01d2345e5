#include "core/transfer_request.h"

#include "base/text.h"

namespace varmello::core {

base::Result<std::optional<std::string>> effective_target_name(
    const std::optional<std::string>& target_name, std::size_t source_count) {
  if (!target_name) return std::optional<std::string>();
  std::string name(base::trim_white_space(*target_name));
  if (name.empty()) return std::optional<std::string>();
  if (source_count != 1) {
    return base::Error::invalid(
        "Target rename is only supported when transferring a single file or folder");
  }
  // A NUL byte ends the name for the system: "x\0" would be written as "x" and "..\0" would be
  // the destination's parent, while the job shows the name as given.
  if (name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return base::Error::invalid("Invalid target name '" + name + "'");
  }
  return std::optional<std::string>(std::move(name));
}

ContinueTransferRequest read_continue_request_leniently(std::string_view body) {
  auto request = base::json::read_json<ContinueTransferRequest>(body);
  return request ? std::move(*request) : ContinueTransferRequest{};
}

}  // namespace varmello::core
