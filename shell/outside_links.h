#pragma once
// Links that a window asks to open in a new window (a target="_blank" link, `window.open`): the
// program opens no browser windows of its own, so web addresses and mail links go to the
// desktop's own handler (`xdg-open`) and everything else is dropped.

#include <string>
#include <string_view>

namespace varmello::shell {

// True for an absolute "http", "https" or "mailto" address (scheme in any letter case) that does
// not carry `api_token`: the local service's token never leaves for an outside program.
bool opens_in_system_browser(std::string_view uri, std::string_view api_token);

// Starts `xdg-open` with the address on a detached thread; a failure to start it is ignored.
void open_in_system_browser(const std::string& uri);

}  // namespace varmello::shell
