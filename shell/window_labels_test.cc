#include "shell/window_labels.h"

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

TEST(WebPageWindow, OnlyHttpsAndOneLabelPerUrlText) {
  auto page = web_page_target("  https://example.org/a  ", "  Docs ");
  ASSERT_TRUE(std::holds_alternative<WebPageTarget>(page));
  const auto& target = std::get<WebPageTarget>(page);
  EXPECT_EQ(target.url, "https://example.org/a");
  EXPECT_EQ(target.title, "Docs — Skarvel");
  EXPECT_EQ(target.label, web_window_label("https://example.org/a"));
  EXPECT_TRUE(target.label.starts_with("web-"));
  EXPECT_NE(target.label, web_window_label("https://example.org/a/"));
  EXPECT_NE(target.label, web_window_label("https://EXAMPLE.org/a"));

  EXPECT_EQ(std::get<WebPageTarget>(web_page_target("https://example.org", " ")).title,
            "Skarvel — example.org");
  EXPECT_EQ(std::get<std::string>(web_page_target("http://example.org", "")),
            "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.");
  EXPECT_TRUE(
      std::get<std::string>(web_page_target("not a url", "")).starts_with("Érvénytelen URL: "));
}

// The address is read as a browser reads it: the page loads the parsed form and the title names
// the host in its canonical spelling, while the label still follows the text as typed.
TEST(WebPageWindow, TheAddressIsReadTheWayTheWebViewReadsIt) {
  struct Case {
    std::string url;
    std::string page;
    std::string title;
  };
  const Case cases[] = {
      {"HTTPS://Docs.Example.ORG", "https://docs.example.org/", "Skarvel — docs.example.org"},
      {"https://example.org:443/a/../b?q=1", "https://example.org/b?q=1", "Skarvel — example.org"},
      {"https://[::1]:8443/x", "https://[::1]:8443/x", "Skarvel — [::1]"},
      {"https://example.org/guide?v=2#install", "https://example.org/guide?v=2#install",
       "Skarvel — example.org"},
  };
  for (const auto& [url, page, title] : cases) {
    SCOPED_TRACE(url);
    auto opened = web_page_target(url, "");
    ASSERT_TRUE(std::holds_alternative<WebPageTarget>(opened)) << std::get<std::string>(opened);
    const auto& target = std::get<WebPageTarget>(opened);
    EXPECT_EQ(target.url, page);
    EXPECT_EQ(target.title, title);
    EXPECT_EQ(target.label, web_window_label(url));
  }
  EXPECT_EQ(std::get<std::string>(web_page_target("ftp://example.org/file", "")),
            "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.");
}

TEST(WebPageWindow, LabelIsLowerCaseHexWithoutLeadingZeros) {
  std::string label = web_window_label("https://a.example");
  std::string hex = label.substr(4);
  EXPECT_LE(hex.size(), 16u);
  EXPECT_NE(hex.front(), '0');
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(NoteWindow, TitleFromTheTrimmedText) {
  EXPECT_EQ(note_window_title("   "), "Wendolary — Jegyzet");
  EXPECT_EQ(note_window_title(" Bevásárlás "), "Bevásárlás — Wendolary");
}

}  // namespace
}  // namespace varmello::shell
