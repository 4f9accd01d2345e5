/*
 * Both out-of-line overloads end in one trim; the optional is tested for absence before its
 * dereference.
 */
#include "vault/catalog/catalog_text.h"

#include "base/text.h"

namespace varmello::vault {

bool is_blank(const std::optional<std::string>& text) {
  return !text || is_blank(std::string_view(*text));
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace varmello::vault
