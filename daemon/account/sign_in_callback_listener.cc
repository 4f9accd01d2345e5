#include "daemon/account/sign_in_callback_listener.h"

#include <string>
#include <utility>

#include "base/page_language.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/http/server.h"

namespace varmello::daemon {

namespace {

// One request to the listener: only GET "/callback" reaches the login service.
boost::asio::awaitable<http::Response> serve_callback(auth::CallbackPageHandler handler,
                                                      http::Request& request) {
  if (request.path() != "/callback") co_return http::text_response(404, "Not Found");
  if (request.method() != http::Method::get) {
    http::Response refused = http::text_response(405, "Method Not Allowed");
    refused.set_header("allow", "GET");
    co_return refused;
  }
  auto query = http::query<auth::CallbackQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::string_view language =
      base::page_language(request.header("accept-language").value_or(""));
  std::string page = co_await handler(std::move(*query), language);
  co_return http::html_response(std::move(page));
}

class SignInCallbackListener final : public auth::CallbackListener {
 public:
  explicit SignInCallbackListener(http::Server server) : server_(std::move(server)) {}

  std::uint16_t port() const override { return server_.local_address().port; }

  void start(auth::CallbackPageHandler handler) override {
    server_.start([handler = std::move(handler)](http::Request& request) {
      return serve_callback(handler, request);
    });
  }

  void shutdown() override { server_.shutdown(); }

  boost::asio::awaitable<void> stopped() override { return server_.stopped(); }

 private:
  http::Server server_;
};

}  // namespace

boost::asio::awaitable<base::Result<std::shared_ptr<auth::CallbackListener>>>
bind_sign_in_callback_listener(boost::asio::any_io_executor executor, std::uint16_t port) {
  auto bound = co_await http::Server::bind(executor, "127.0.0.1:" + std::to_string(port));
  if (!bound) co_return std::move(bound).error();
  co_return std::make_shared<SignInCallbackListener>(std::move(*bound));
}

}  // namespace varmello::daemon
