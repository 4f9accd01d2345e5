#pragma once
// Reading the texts of a page the service serves in a tab of its own, for the tests that check
// each language's page reads wholly in that language.

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varmello::base::testing {

namespace page_texts_detail {

inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Whether an attribute of this name holds a text a visitor reads or a script shows.
inline bool holds_text(std::string_view name) {
  return name == "placeholder" || name == "value" || name == "title" || name == "aria-label" ||
         name == "alt" || name.starts_with("data-");
}

}  // namespace page_texts_detail

// The texts of `page` in document order: every text between tags (trimmed; the insides of
// <script> and <style> and comments left out) and the values of the attributes that hold texts
// (placeholder, value, title, aria-label, alt and data-*), as they stand in the markup.
inline std::vector<std::string> page_texts(std::string_view page) {
  using namespace page_texts_detail;
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < page.size()) {
    const std::size_t open = page.find('<', at);
    if (const auto text = trimmed(page.substr(at, open - at)); !text.empty())
      texts.emplace_back(text);
    if (open == std::string_view::npos) break;
    if (page.substr(open, 4) == "<!--") {
      const std::size_t end = page.find("-->", open);
      at = end == std::string_view::npos ? page.size() : end + 3;
      continue;
    }
    const std::size_t close = page.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = page.substr(open + 1, close - open - 1);
    std::size_t name_end = 0;
    while (name_end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[name_end])))
      ++name_end;
    std::string name(tag.substr(0, name_end));
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Attributes written as name="value" (the pages quote every value with double quotes).
    for (std::size_t equals = tag.find("=\"", name_end); equals != std::string_view::npos;
         equals = tag.find("=\"", equals + 2)) {
      std::size_t start = equals;
      while (start > 0 && !std::isspace(static_cast<unsigned char>(tag[start - 1]))) --start;
      const std::size_t value_end = tag.find('"', equals + 2);
      if (value_end == std::string_view::npos) break;
      if (holds_text(tag.substr(start, equals - start))) {
        if (const auto value = trimmed(tag.substr(equals + 2, value_end - equals - 2));
            !value.empty())
          texts.emplace_back(value);
      }
      equals = value_end - 1;
    }
    at = close + 1;
    if (name == "script" || name == "style") {
      const std::size_t end = page.find("</" + name, at);
      at = end == std::string_view::npos ? page.size() : end;
    }
  }
  return texts;
}

// The texts that stand alike in the pages of some languages but not of all: a text one
// language's page shares with another's is one left untranslated, unless it is a name (the same
// in every language) or one of `alike`, a text and the very languages that write it so.
// `pages` maps each language to its page; pages whose texts do not line up are reported too.
inline std::vector<std::string> texts_shared_between_languages(
    const std::map<std::string, std::string>& pages,
    const std::set<std::pair<std::string, std::set<std::string>>>& alike = {}) {
  std::vector<std::string> problems;
  std::map<std::string, std::vector<std::string>> texts;
  for (const auto& [language, page] : pages) texts[language] = page_texts(page);
  if (texts.empty()) return problems;
  const std::size_t count = texts.begin()->second.size();
  for (const auto& [language, list] : texts) {
    if (list.size() != count)
      problems.push_back("the page in " + language + " has " + std::to_string(list.size()) +
                         " texts, the page in " + texts.begin()->first + " " +
                         std::to_string(count));
  }
  if (!problems.empty()) return problems;
  for (std::size_t i = 0; i < count; ++i) {
    std::map<std::string, std::set<std::string>> languages_of;
    for (const auto& [language, list] : texts) languages_of[list[i]].insert(language);
    for (const auto& [text, languages] : languages_of) {
      if (languages.size() == 1 || languages.size() == texts.size()) continue;
      if (alike.contains({text, languages})) continue;
      std::string names;
      for (const auto& language : languages) names += (names.empty() ? "" : ", ") + language;
      problems.push_back("\"" + text + "\" stands alike in " + names);
    }
  }
  return problems;
}

}  // namespace varmello::base::testing
