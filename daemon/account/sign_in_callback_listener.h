#pragma once
// The loopback "/callback" listener of the browser sign-in, on the local service's HTTP server:
// what the service passes to the login service it makes.
//
//   auto auth = auth::QuendrialAuthService::create(vault, bind_sign_in_callback_listener);

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

#include "auth/callback_listener.h"
#include "base/result.h"

namespace varmello::daemon {

// Binds an HTTP server to 127.0.0.1:`port` (0: an ephemeral port) that serves GET "/callback"
// through the login service's handler (404 for another path, 405 for another method, 400 for a
// query that does not read).
boost::asio::awaitable<base::Result<std::shared_ptr<auth::CallbackListener>>>
bind_sign_in_callback_listener(boost::asio::any_io_executor executor, std::uint16_t port);

}  // namespace varmello::daemon
