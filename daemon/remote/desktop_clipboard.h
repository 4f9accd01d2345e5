#pragma once
// Pushed clipboard text onto this machine's desktop clipboard: the peer node's slot for what a
// controlling viewer pushes, and the write a push to this machine itself makes.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;

// Writes `text` on the blocking pool through the desktop's clipboard program.
boost::asio::awaitable<base::Result<void>> write_desktop_clipboard(std::string text);

// Puts write_desktop_clipboard into the peer node's clipboard slot (nothing without a node).
boost::asio::awaitable<void> register_remote_clipboard_handler(AppState state);

}  // namespace varmello::daemon
