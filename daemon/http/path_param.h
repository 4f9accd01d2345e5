#pragma once
// A path parameter of a route as an owned string (the request's view ends with it).

#include <string>
#include <string_view>

#include "daemon/http/request.h"

namespace varmello::daemon::http {

inline std::string param(const Request& request, std::string_view name) {
  return std::string(request.path_param(name));
}

}  // namespace varmello::daemon::http
