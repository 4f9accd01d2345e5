#include "daemon/http/api_error.h"

#include <utility>

#include "base/disk_full.h"

namespace varmello::daemon::http {

Response api_err(unsigned status, std::string message) {
  return json_response(ErrorBody{.ok = false, .error = std::move(message)}, status);
}

Response api_err(unsigned status, std::string_view message) {
  return api_err(status, std::string(message));
}

Response api_err(unsigned status, const char* message) {
  return api_err(status, std::string(message));
}

Response api_err(unsigned status, const base::Error& error) {
  // A full disk is the server's want of room, whatever the route would answer a failure with.
  if (base::is_disk_full(error)) {
    std::string text = error.to_string();
    if (text.find(base::kDiskFullMessage) == std::string::npos) {
      text = std::string(base::kDiskFullMessage) + ": " + text;
    }
    return api_err(kInsufficientStorage, std::move(text));
  }
  return api_err(status, error.to_string());
}

Response api_err(unsigned status, const std::error_code& error) {
  return api_err(status, os_error_text(error));
}

Response api_err(unsigned status, const std::exception& error) {
  return api_err(status, std::string(error.what()));
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
  }
  return error.message();
}

}  // namespace varmello::daemon::http
