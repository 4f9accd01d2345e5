#pragma once
// The loopback listener a browser sign-in's redirect comes back to. The login service holds the
// sign-in's logic (which answers count, the pages the browser shows); the HTTP server under it
// is the local service's, which passes a `BindCallbackListener` in when it makes the login
// service, so that this library needs no HTTP server of its own.
//
//   auto listener = co_await bind(executor, 0);        // 127.0.0.1, an ephemeral port
//   if (!listener) ...;
//   (*listener)->start(handler);    // GET "/callback": its query to `handler`, its page back
//   ...
//   (*listener)->shutdown();
//   co_await (*listener)->stopped();

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "auth/records.h"
#include "base/result.h"

namespace varmello::auth {

// Answers one redirect with the HTML page the browser shows (status 200), in the page language
// the browser asked for (`base::page_language` of its Accept-Language).
using CallbackPageHandler =
    std::function<boost::asio::awaitable<std::string>(CallbackQuery, std::string_view language)>;

class CallbackListener {
 public:
  virtual ~CallbackListener() = default;

  // The port bound on 127.0.0.1.
  virtual std::uint16_t port() const = 0;
  // Starts serving "/callback": a GET's query read into a CallbackQuery goes to `handler`; any
  // other path is answered 404, another method 405 and a query that does not read 400, without
  // reaching the handler.
  virtual void start(CallbackPageHandler handler) = 0;
  // Stops accepting (without waiting); requests in progress still get their pages.
  virtual void shutdown() = 0;
  // Completes when every connection has ended.
  virtual boost::asio::awaitable<void> stopped() = 0;
};

// Binds a listener to 127.0.0.1:`port` (0: an ephemeral port); the error carries the system's
// reason.
using BindCallbackListener =
    std::function<boost::asio::awaitable<base::Result<std::shared_ptr<CallbackListener>>>(
        boost::asio::any_io_executor executor, std::uint16_t port)>;

}  // namespace varmello::auth
