#include "vault/db/fts_prefix_query.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.h"

namespace varmello::vault::db {
namespace {

bool is_letter_or_digit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

bool keeps_in_word(char32_t c) { return is_letter_or_digit(c) || c == U'_' || c == U'-'; }

// The words of `query` split at Unicode white space.
std::vector<std::string> split_words(std::string_view query) {
  std::vector<std::string> words;
  std::string current;
  std::size_t at = 0;
  while (at < query.size()) {
    const std::size_t start = at;
    const char32_t c = base::next_code_point(query, at);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(query.substr(start, at - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// `word` without the characters at its ends that `keeps_in_word` refuses; empty when it holds
// no letter or digit.
std::string searchable_word(std::string_view word) {
  std::vector<std::pair<std::size_t, char32_t>> points;  // byte start, code point
  std::size_t at = 0;
  while (at < word.size()) {
    const std::size_t start = at;
    points.emplace_back(start, base::next_code_point(word, at));
  }
  const auto letter_or_digit = [](const auto& point) { return is_letter_or_digit(point.second); };
  if (std::none_of(points.begin(), points.end(), letter_or_digit)) return {};
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && !keeps_in_word(points[first].second)) ++first;
  while (last > first && !keeps_in_word(points[last - 1].second)) --last;
  const std::size_t begin = points[first].first;
  const std::size_t end = last < points.size() ? points[last].first : word.size();
  return std::string(word.substr(begin, end - begin));
}

}  // namespace

std::optional<std::string> fts_prefix_query(std::string_view query) {
  std::string expression;
  for (const std::string& raw : split_words(query)) {
    std::string word = searchable_word(raw);
    std::erase(word, '"');
    // A NUL would end the quoted phrase early and fail the whole query; the tokenizer reads
    // it as a separator, so it becomes a space inside the phrase.
    std::replace(word.begin(), word.end(), '\0', ' ');
    if (word.empty()) continue;
    if (!expression.empty()) expression += " AND ";
    expression += '"' + word + "\"*";
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

}  // namespace varmello::vault::db
