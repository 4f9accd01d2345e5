/*
 * Checks how the shell's language is chosen and that the tray menu's labels follow it. Both tests
 * pass their own reader of variables to `shell_language`, so the locale of the machine running
 * them has no influence.
 */
#include "shell/shell_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/tray_menu.h"

namespace varmello::shell {
namespace {

TEST(ShellLanguage, ThePageSettingFirstThenTheSystemLocaleThenEnglish) {
  struct Case {
    std::optional<std::string_view> page_setting;
    std::map<std::string, std::string> environment;
    std::string_view language;
  };
  // "pt_br" is cut to "pt", which is no page language, so the setting is passed over and LANG
  // decides. An empty LC_ALL counts as unset, but a filled variable ends the search: "fr_FR.UTF-8"
  // and "C.UTF-8" both give English.
  const Case cases[] = {
      {"de", {{"LANG", "hu_HU.UTF-8"}}, "de"},
      {"hu", {}, "hu"},
      {"pt_br", {{"LANG", "de_DE.UTF-8"}}, "de"},  // a custom page language: the system's
      {std::nullopt, {{"LANG", "hu_HU.UTF-8"}}, "hu"},
      {std::nullopt, {{"LC_MESSAGES", "de_AT.UTF-8"}, {"LANG", "hu_HU.UTF-8"}}, "de"},
      {std::nullopt, {{"LC_ALL", "sk_SK"}, {"LC_MESSAGES", "de_DE"}}, "sk"},
      {std::nullopt, {{"LC_ALL", ""}, {"LANG", "tr_TR.UTF-8"}}, "tr"},
      {std::nullopt, {{"LANG", "fr_FR.UTF-8"}}, "en"},
      {std::nullopt, {{"LANG", "C.UTF-8"}}, "en"},
      {std::nullopt, {}, "en"},
  };
  for (const auto& [page_setting, environment, language] : cases) {
    // Names the failing case by its setting and the value of its alphabetically first variable; an
    // empty map has no first entry to read, hence the test.
    SCOPED_TRACE(std::string(page_setting.value_or("-")) + " " +
                 (environment.empty() ? "" : environment.begin()->second));
    // Returns a pointer into the case's own map, which outlives the call; a name not in the map
    // reads as unset.
    auto read = [&](const char* name) -> const char* {
      auto found = environment.find(name);
      return found == environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(shell_language(page_setting, read), language);
  }
}

// The tray menu in the shell's language: English for a system without one of the page
// languages, the system's language where it is one of them.
TEST(ShellLanguage, TheTrayMenuReadsInTheShellsLanguage) {
  // Finds an entry's label by its id under a system where only LANG is set.
  auto label = [](std::string_view id, std::string_view locale) {
    const std::string_view language =
        shell_language(std::nullopt, [&](const char* name) -> const char* {
          // The pointer is read up to a closing zero, which a `string_view` does not promise; the
          // calls below pass literals, which have one.
          return std::string_view(name) == "LANG" ? locale.data() : nullptr;
        });
    for (const TrayItem& item : tray_menu_items())
      if (item.id == id) return std::string(item.label.in(language));
    // An unknown id shows up as a readable mismatch in the comparison.
    return std::string("no such item");
  };
  EXPECT_EQ(label("quit", "en_US.UTF-8"), "Quit Quendrial Zozuz");
  EXPECT_EQ(label("quit", "de_DE.UTF-8"), "Quendrial Zozuz beenden");
  EXPECT_EQ(label("quit", "hu_HU.UTF-8"), "Kilépés a Quendrial Zozuz-ből");
  EXPECT_EQ(label("open_settings", "fr_FR.UTF-8"), "Settings and Updates");
  EXPECT_EQ(label("open_settings", "sk_SK.UTF-8"), "Nastavenia a aktualizácie");
  EXPECT_EQ(label("quit", "tr_TR.UTF-8"), "Quendrial Zozuz'dan çık");
}

}  // namespace
}  // namespace varmello::shell
