#pragma once
// The router of the local service: method and path templates to handlers, with the layers in
// this order, outermost first: the cross-origin rule (it answers every OPTIONS request), routing
// by path (404, or the static folder when one is set), routing by method (405 with "Allow"), the
// token check of protected routes (401; the service's token, or an agent's own token on the few
// routes that admit one), on those routes the refusal of a request that a page of an origin the
// rule does not allow sent to act or to open a socket (403), the route's body limit, then the
// handler, which runs its extractors (plain-text 400/413/415/422 refusals) and answers.
//
// Path templates are literal segments and `{name}` segments; a `{name}` segment matches one
// non-empty segment and hands it to the handler percent-decoded. Literal segments compare
// exactly (case included); where a literal and a parameter share a position the literal wins.
// A final "/" is a segment of its own, so "/api/health/" is not "/api/health". GET handlers
// also answer HEAD (the server sends no body).
//
//   Router router;
//   router.get("/api/health", health_handler);
//   router.post("/api/tessorin/verify", verify_handler).body_limit("/api/tessorin/verify",
//                                                                 kLargeBodyLimit);
//   router.require_token(config.api_token);  // every route registered so far
//   router.merge(std::move(public_routes)).with_state(state).cors(CorsRule(settings));

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daemon/http/cors.h"
#include "daemon/http/method.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "daemon/http/static_files.h"

namespace varmello::daemon {
// The service's shared state, defined by the service core.
struct AppState;
}  // namespace varmello::daemon

namespace varmello::daemon::http {

using Handler = std::function<HandlerResult(AppState&, Request&)>;

// Looks up an agent's own token: the id of the agent it names, or none when it is no live token.
using AgentTokenCheck =
    std::function<boost::asio::awaitable<std::optional<std::string>>(AppState&, std::string)>;

// One path of the table as tests and listings see it.
struct RouteInfo {
  std::string path;
  std::vector<Method> methods;  // in the order they were attached
  bool token_required = false;
  bool agent_tokens_admitted = false;
  std::size_t body_limit = kDefaultBodyLimit;
};

class Router {
 public:
  Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;
  ~Router();

  Router& route(Method method, std::string_view path, Handler handler);
  Router& get(std::string_view path, Handler handler);
  Router& post(std::string_view path, Handler handler);
  Router& put(std::string_view path, Handler handler);
  Router& del(std::string_view path, Handler handler);

  // The body limit of every method of `path` (registered before).
  Router& body_limit(std::string_view path, std::size_t limit);

  // Puts the token check in front of every route registered so far (a route layer: requests
  // that match no route or no method of a route are not checked).
  Router& require_token(std::string configured_token);

  // Lets every method of `path` (registered before, behind the token check) in with an agent's
  // own token as well, from the "x-varmello-token" or "Authorization: Bearer" header (never
  // from the query): a request without the service's token whose header candidate `check`
  // knows passes, with the agent on the request (Request::token_agent). Everywhere else an
  // agent's token is a wrong token.
  Router& admit_agent_tokens(std::string_view path, AgentTokenCheck check);

  // Binds the state that handlers of the routes registered so far receive.
  Router& with_state(AppState& state);

  // Takes over the routes of `other`, with their token checks, limits and state. A path in
  // both is an error (see status()).
  Router& merge(Router other);

  // Wraps every route and the not-found answer in the cross-origin rule.
  Router& cors(CorsRule rule);

  // Serves unmatched requests from a folder, outside the cross-origin rule and the token
  // check. Unmatched "/api" paths are not the interface's: they get the JSON 404 of api_err.
  Router& static_fallback(StaticFolder folder);

  // Whether the table is sound: templates well formed, no method registered twice on a path,
  // no path merged twice, body limits on registered paths, state bound to every route.
  base::Result<void> status() const;

  std::vector<RouteInfo> routes() const;

  // Answers one request through every layer.
  boost::asio::awaitable<Response> handle(Request& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varmello::daemon::http
