#pragma once
// Whether a stored channel is one the local user may not see, for the routes and tools that
// reach a channel by its id rather than through the filtered channel list.

#include <boost/asio/awaitable.hpp>

#include <string>

namespace varmello::daemon {

struct AppState;

// True when the channel `id` is stored and the visibility rule hides it from the local chat
// identity (a private room of other people that replicated here). An unknown channel, or one
// that cannot be read, is false: the caller gives its own answer for those.
boost::asio::awaitable<bool> channel_hidden_from_identity(AppState& state, std::string id);

}  // namespace varmello::daemon
