// The desktop shell's own texts (the tray menu, the chat notifications) read in every page
// language: no text falls back to English or stands alike in some languages but not in all.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_language.h"
#include "shell/talk_overlay.h"
#include "shell/tray_menu.h"

namespace varmello::shell {
namespace {

// One text as each page language shows it.
using TextInLanguages = std::map<std::string, std::string>;

// The problems of a table of texts: a language without its text, or a text that stands alike in
// some languages but not in all of them (one left in another language: English, as a rule). A
// text all languages share is a name or a version line.
std::vector<std::string> texts_not_in_their_language(
    const std::map<std::string, TextInLanguages>& table) {
  std::vector<std::string> problems;
  for (const auto& [row, texts] : table) {
    std::map<std::string, std::set<std::string>> languages_of;
    for (const std::string_view language : base::kPageLanguages) {
      const auto found = texts.find(std::string(language));
      if (found == texts.end() || found->second.empty()) {
        problems.push_back(row + ": no text in " + std::string(language));
        continue;
      }
      languages_of[found->second].insert(std::string(language));
    }
    for (const auto& [text, languages] : languages_of) {
      if (languages.size() == 1 || languages.size() == base::kPageLanguages.size()) continue;
      std::string names;
      for (const auto& language : languages) names += (names.empty() ? "" : ", ") + language;
      problems.push_back(row + ": \"" + text + "\" stands alike in " + names);
    }
  }
  return problems;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& problem : problems) out += problem + "\n";
  return out;
}

// The check itself, on a small table: an untranslated row and a row left in English are found,
// a name shared by all languages is not.
TEST(ShellTexts, TheCheckFindsATextLeftInAnotherLanguage) {
  std::map<std::string, TextInLanguages> table;
  for (const std::string_view language : base::kPageLanguages) {
    const std::string name(language);
    table["name"][name] = "Murrowen";
    table["translated"][name] = "quit in " + name;
    table["english_in_tr"][name] = name == "tr" ? "quit in en" : "quit in " + name;
    if (name != "sk") table["none_in_sk"][name] = "open in " + name;
  }
  EXPECT_EQ(texts_not_in_their_language(table),
            (std::vector<std::string>{"english_in_tr: \"quit in en\" stands alike in en, tr",
                                      "none_in_sk: no text in sk"}));
}

TEST(ShellTexts, EveryTrayEntryReadsInEachPageLanguage) {
  std::map<std::string, TextInLanguages> table;
  for (const TrayItem& item : tray_menu_items()) {
    if (std::string_view(item.id).empty()) continue;  // a separator
    for (const std::string_view language : base::kPageLanguages)
      table[item.id][std::string(language)] = std::string(item.label.in(language));
  }
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(joined(texts_not_in_their_language(table)), "");
}

// The notification of a chat message, as the overlay sends it: its own texts (for a hidden or
// sender-only preview and for an empty message) in each language.
TEST(ShellTexts, TheChatNotificationsOwnTextsReadInEachPageLanguage) {
  using nlohmann::json;
  const struct {
    std::string row;
    std::string preview;
    json message;
  } cases[] = {
      {"hidden preview", "hidden", {{"sender", "Ada"}, {"body", "titok"}}},
      {"sender only", "sender_only", {{"sender", "Ada"}, {"body", "titok"}}},
      {"empty message", "full", {{"sender", "Ada"}}},
  };
  std::map<std::string, TextInLanguages> table;
  for (const auto& [row, preview, message] : cases) {
    for (const std::string_view language : base::kPageLanguages) {
      const NotificationText text = format_desktop_notification(message, "", preview, language);
      table[row][std::string(language)] = text.body;
    }
  }
  EXPECT_EQ(joined(texts_not_in_their_language(table)), "");
}

}  // namespace
}  // namespace varmello::shell
