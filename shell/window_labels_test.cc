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
