#include "daemon/http/api_error.h"

#include <utility>

#include "base/disk_full.h"
#include "base/store_unavailable.h"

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

unsigned error_status(const base::Error& error) {
  if (base::is_disk_full(error)) return kInsufficientStorage;
  if (base::is_store_unavailable(error)) return kServiceUnavailable;
  switch (error.kind()) {
    case base::ErrorKind::not_found:
      return 404;
    case base::ErrorKind::invalid_input:
      return 400;
    case base::ErrorKind::conflict:
      return 409;
    case base::ErrorKind::permission:
      return 403;
    case base::ErrorKind::io:
    case base::ErrorKind::internal:
      break;
  }
  return 500;
}

Response api_err(unsigned status, std::string message, const base::Error& error) {
  // A full disk is the server's want of room, whatever the route would answer a failure with.
  if (base::is_disk_full(error)) {
    if (message.find(base::kDiskFullMessage) == std::string::npos) {
      message = std::string(base::kDiskFullMessage) + ": " + message;
    }
    return api_err(kInsufficientStorage, std::move(message));
  }
  // A store whose file is missing (base/store_unavailable.h): the request was fine, the data
  // is not there until the user restores or replaces it.
  if (base::is_store_unavailable(error)) return api_err(kServiceUnavailable, std::move(message));
  return api_err(status, std::move(message));
}

Response api_err(unsigned status, const base::Error& error) {
  return api_err(status, error.to_string(), error);
}

Response api_err(const base::Error& error) { return api_err(error_status(error), error); }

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
