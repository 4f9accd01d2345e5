#include "daemon/http/method.h"

#include <array>
#include <utility>

namespace varmello::daemon::http {

namespace {

constexpr std::array<std::pair<Method, std::string_view>, 7> kMethodTexts = {{
    {Method::get, "GET"},
    {Method::head, "HEAD"},
    {Method::post, "POST"},
    {Method::put, "PUT"},
    {Method::delete_, "DELETE"},
    {Method::options, "OPTIONS"},
    {Method::patch, "PATCH"},
}};

}  // namespace

Method method_from_text(std::string_view text) {
  for (const auto& [method, method_name] : kMethodTexts) {
    if (method_name == text) return method;
  }
  return Method::other;
}

std::string_view method_text(Method method) {
  for (const auto& [candidate, method_name] : kMethodTexts) {
    if (candidate == method) return method_name;
  }
  return {};
}

}  // namespace varmello::daemon::http
