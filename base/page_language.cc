/*
 * Picks a page language by walking the header's items once and keeping the heaviest offered one so
 * far, and fills placeholders in a page with escaped text. Weights are whole thousandths, so they
 * compare exactly.
 */
#include "base/page_language.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/text.h"

namespace varmello::base {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The q weight of one list item's parameters in thousandths: 1000 without one, -1 when the
// weight cannot be read (the item is then ignored).
int weight_of(std::string_view parameters) {
  int weight = 1000;
  while (!parameters.empty()) {
    const auto next = parameters.find(';');
    const std::string_view parameter = trim_blanks(parameters.substr(0, next));
    parameters = next == std::string_view::npos ? std::string_view{} : parameters.substr(next + 1);
    if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
      continue;
    const std::string_view value = parameter.substr(2);
    if (value.empty() || (value[0] != '0' && value[0] != '1')) return -1;
    // For "0.85" this starts at 0, then adds 8 * 100 and 5 * 10, giving 850.
    weight = (value[0] - '0') * 1000;
    if (value.size() > 1) {
      // Five characters are a digit, the point and at most three decimals, so the scale does not
      // run out before the digits do.
      if (value[1] != '.' || value.size() > 5) return -1;
      int scale = 100;
      for (char digit : value.substr(2)) {
        if (!std::isdigit(static_cast<unsigned char>(digit))) return -1;
        weight += (digit - '0') * scale;
        scale /= 10;
      }
    }
    // Refuses values such as "1.5", which adds up to 1500.
    if (weight > 1000) return -1;
  }
  return weight;
}

}  // namespace

std::string_view page_language(std::string_view accept_language) {
  std::string_view best = kPageLanguages.front();
  // Starting at 0 makes the strict comparison below drop both refused items (0) and unreadable
  // ones (-1).
  int best_weight = 0;
  while (!accept_language.empty()) {
    const auto next = accept_language.find(',');
    const std::string_view item = trim_blanks(accept_language.substr(0, next));
    accept_language =
        next == std::string_view::npos ? std::string_view{} : accept_language.substr(next + 1);
    const auto semicolon = item.find(';');
    const std::string_view tag = trim_blanks(item.substr(0, semicolon));
    const int weight = weight_of(semicolon == std::string_view::npos ? std::string_view{}
                                                                     : item.substr(semicolon + 1));
    // Only a strictly heavier wish wins: among equal weights the first one listed counts.
    if (weight <= best_weight) continue;
    std::string primary(tag.substr(0, tag.find('-')));
    std::ranges::transform(primary, primary.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto offered = std::ranges::find(kPageLanguages, primary);
    // Leaves the best weight alone, so in "fr, de;q=0.5" the heavier French does not keep German
    // from winning.
    if (offered == kPageLanguages.end()) continue;
    // Takes the table's own entry, not the local copy, so the returned view outlives this call.
    best = *offered;
    best_weight = weight;
  }
  return best;
}

void fill_page_field(std::string& page, std::string_view field, std::string_view text) {
  std::string value;
  // Quotes are replaced after the markup escaping, so the "&" of "&quot;" is not escaped again.
  for (char c : escape_markup_text(text)) {
    if (c == '"')
      value += "&quot;";
    else
      value += c;
  }
  // The search goes on behind the inserted value: a text that itself contains the field is not
  // filled again, which would never end.
  for (auto at = page.find(field); at != std::string::npos;
       at = page.find(field, at + value.size())) {
    page.replace(at, field.size(), value);
  }
}

}  // namespace varmello::base
