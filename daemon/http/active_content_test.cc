#include "daemon/http/active_content.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::daemon::http {
namespace {

TEST(ActiveContentTest, PageLikeTypesAreSandboxedAndOthersLeftAlone) {
  const std::pair<std::string, bool> cases[] = {
      {"text/html; charset=utf-8", true},
      {"Image/SVG+XML", true},
      {"application/xhtml+xml", true},
      {"application/rss+xml", true},
      {"text/xml", true},
      {"text/javascript", true},
      {"application/x-javascript", true},
      {"text/plain; charset=utf-8", false},
      {"image/png", false},
      {"application/pdf", false},
      {"application/json", false},
      {"", false},
  };
  for (const auto& [type, active] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(is_active_content_type(type), active);
    Response response = bytes_response(type, "x");
    sandbox_active_content(response);
    EXPECT_EQ(response.header("content-security-policy").has_value(), active);
    EXPECT_EQ(response.header("x-content-type-options").has_value(), active);
  }
  Response untyped = empty_response(204);
  sandbox_active_content(untyped);
  EXPECT_TRUE(untyped.headers.empty());
}

}  // namespace
}  // namespace varmello::daemon::http
