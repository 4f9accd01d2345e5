#pragma once
// The language of a page the service serves in a browser tab of its own (the sign-in result,
// the share page): the visitor's first wish from the request's Accept-Language among the page
// languages, English when none of them is asked for.

#include <array>
#include <string>
#include <string_view>

namespace varmello::base {

// The languages the page is written in; English first, as the fallback.
inline constexpr std::array<std::string_view, 8> kPageLanguages = {"en", "hu", "de", "es",
                                                                   "ro", "sk", "sr", "tr"};

// The page language the Accept-Language value asks for first (by its q weights, then its order;
// "de-AT" asks for "de", "q=0" refuses), or "en". The answer is one of `kPageLanguages`.
std::string_view page_language(std::string_view accept_language);

// Puts `text` in every place of `field` in `page`, HTML-escaped with its quotes too, so that it
// may stand in an attribute as well as in running text.
void fill_page_field(std::string& page, std::string_view field, std::string_view text);

// One text of a page in each language that has it; `en` is always given.
struct PageText {
  std::string_view en;
  std::string_view hu;
  std::string_view de = {};
  std::string_view es = {};
  std::string_view ro = {};
  std::string_view sk = {};
  std::string_view sr = {};
  std::string_view tr = {};

  // The text in `language`, or its English where that language has none.
  constexpr std::string_view in(std::string_view language) const {
    std::string_view found = language == "hu"   ? hu
                             : language == "de" ? de
                             : language == "es" ? es
                             : language == "ro" ? ro
                             : language == "sk" ? sk
                             : language == "sr" ? sr
                             : language == "tr" ? tr
                                                : en;
    return found.empty() ? en : found;
  }
  // Whether the text has its Hungarian and English: a table of texts checks it of every row.
  constexpr bool has_twins() const { return !en.empty() && !hu.empty(); }
};

}  // namespace varmello::base
