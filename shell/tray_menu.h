#pragma once
// The entries of the tray icon's menu, with their labels in each page language.

#include <vector>

#include "base/page_language.h"

namespace varmello::shell {

struct TrayItem {
  const char* id;  // "" for a separator
  base::PageText label;
  bool enabled;
};
const std::vector<TrayItem>& tray_menu_items();

}  // namespace varmello::shell
