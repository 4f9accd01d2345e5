#include "vault/catalog/catalog_text.h"

#include "base/text.h"

namespace varmello::vault {

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || is_blank(std::string_view(*text));
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace varmello::vault
