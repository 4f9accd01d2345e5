/*
 * Turns request text into a local path, testing the raw text for NUL bytes before trimming it.
 */
#include "daemon/browse/request_paths.h"

#include "base/text.h"
#include "core/local_paths.h"

namespace varmello::daemon {

std::optional<std::filesystem::path> request_local_path(std::string_view text) {
  if (holds_nul_byte(text)) return std::nullopt;
  return core::parse_local_uri_path(base::trim_white_space(text));
}

}  // namespace varmello::daemon
