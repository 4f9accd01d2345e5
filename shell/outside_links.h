#pragma once
// Links that a window asks to open in a new window (a target="_blank" link, `window.open`): the
// program opens no browser windows of its own, so web addresses and mail links go to the
// desktop's own handler (`xdg-open`) and everything else is dropped.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/process.h"

namespace varmello::shell {

// True for an absolute "http", "https" or "mailto" address (scheme in any letter case) that does
// not carry `api_token`: the local service's token never leaves for an outside program.
bool opens_in_system_browser(std::string_view uri, std::string_view api_token);

// True for a mail or telephone link ("mailto:", "tel:", scheme in any letter case): an address
// that a window never shows itself, so a window's navigation to it is not loaded but handed on
// like a new window's (a mail link reaches the desktop's mail program, the rest is dropped).
// Loaded, it would fail, and an app window would load the interface afresh, losing what the
// page held.
bool leaves_the_window(std::string_view uri);

// Starts `xdg-open` with the address on a detached thread; a failure to start it is ignored.
void open_in_system_browser(const std::string& uri);

// The file manager's request for a folder: `xdg-open` with the folder's absolute path as its only
// argument. A relative folder is taken from the working directory, as every other use of it is;
// given as it was, a text such as "-x" would reach the opener as an option and "https://host" as
// an address that it opens in the browser.
base::ProcessRequest folder_opener_request(const std::filesystem::path& folder);

}  // namespace varmello::shell
