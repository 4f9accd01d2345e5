/*
 * Checks the two header builders without a server: a table of names, content types and wishes runs
 * through `share_disposition`, and a plain response shows what the safety headers add.
 */
#include "daemon/shares/share_page.h"

#include <gtest/gtest.h>

namespace varmello::daemon {
namespace {

TEST(SharePageTest, ActiveTypesAreAlwaysAttachments) {
  // "report.pdf" comes twice to show that the wish for inline decides only for an inactive type.
  // "PAGE.HTM" is active by its name alone, and the two names with "ú" show both outcomes of a
  // name that no header can carry.
  const struct {
    std::string name;
    std::string type;
    bool inline_wanted;
    std::optional<std::string> expected;
  } cases[] = {
      {"report.pdf", "application/pdf", false, "attachment; filename=\"report.pdf\""},
      {"report.pdf", "application/pdf", true, "inline; filename=\"report.pdf\""},
      {"page.html", "text/html; charset=utf-8", true, "attachment; filename=\"page.html\""},
      {"logo.svg", "image/svg+xml", true, "attachment; filename=\"logo.svg\""},
      {"feed.xml", "application/xml", true, "attachment; filename=\"feed.xml\""},
      {"data.xml", "TEXT/XML", true, "attachment; filename=\"data.xml\""},
      {"PAGE.HTM", "text/plain; charset=utf-8", true, "attachment; filename=\"PAGE.HTM\""},
      {"app.js", "text/javascript; charset=utf-8", true, "attachment; filename=\"app.js\""},
      {"x.xhtml", "application/xhtml+xml", true, "attachment; filename=\"x.xhtml\""},
      {"számla.pdf", "application/pdf", true, std::nullopt},
      {"számla.html", "text/html; charset=utf-8", true, "attachment"},
      {"notes.txt", "text/plain; charset=utf-8", true, "inline; filename=\"notes.txt\""},
  };
  for (const auto& [name, type, inline_wanted, expected] : cases) {
    SCOPED_TRACE(name + " " + type);
    EXPECT_EQ(share_disposition(name, inline_wanted, type), expected);
  }
}

TEST(SharePageTest, SafetyHeaders) {
  http::Response response = http::text_response(200, "x");
  add_share_safety_headers(response);
  EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
  auto policy = response.header("content-security-policy");
  // Stops the test when the header is absent, since the lines below dereference the optional.
  ASSERT_TRUE(policy);
  EXPECT_NE(policy->find("sandbox"), std::string_view::npos);
  EXPECT_NE(policy->find("default-src 'none'"), std::string_view::npos);
}

}  // namespace
}  // namespace varmello::daemon
