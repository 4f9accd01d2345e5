#pragma once
// The language of the desktop shell's own texts (its tray menu): the page's language setting
// when it names one of the page languages, else the system locale's (LC_ALL, LC_MESSAGES,
// LANG, the first one set), else English.

#include <functional>
#include <optional>
#include <string_view>

namespace varmello::shell {

// `environment` reads a variable (nullptr when unset); `std::getenv` outside tests.
std::string_view shell_language(
    std::optional<std::string_view> page_setting,
    const std::function<const char*(const char*)>& environment = std::getenv);

}  // namespace varmello::shell
