#pragma once
// HTTP request methods as the router knows them.

#include <string_view>

namespace varmello::daemon::http {

enum class Method { get, head, post, put, delete_, options, patch, other };

// The method of a request line; methods are case-sensitive, so "get" is `other`.
Method method_from_text(std::string_view text);

// "GET", "HEAD", ...; "" for `other`.
std::string_view method_text(Method method);

}  // namespace varmello::daemon::http
