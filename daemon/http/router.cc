/*
 * Builds a table of request paths and answers requests from it. Registration parses a template
 * into segments and walks them down a tree of nodes; the last node points to the path's entry,
 * which holds its handlers, token, body limit and state. Mistakes are collected rather than
 * thrown, and status() reports them. handle() matches the raw path against the tree, and
 * dispatch() applies the method, token, origin and limit steps before the handler runs. Calls that
 * set tokens, limits or state reach only paths already registered, so their order matters.
 */
#include "daemon/http/router.h"

#include <map>
#include <utility>

#include "base/text.h"
#include "daemon/http/api_error.h"
#include "daemon/http/auth.h"
#include "daemon/http/form.h"

namespace varmello::daemon::http {

namespace {

struct Segment {
  bool is_parameter = false;
  std::string text;  // the literal, or the parameter's name
};

// One entry serves all methods of a template, so token, limit and state belong to the path.
// Impl::routes owns it on the heap, which keeps the pointers in Node::route good when that vector
// grows.
struct RouteEntry {
  std::string path;
  std::vector<std::string> parameter_names;  // in path order
  std::vector<std::pair<Method, Handler>> methods;
  std::string allow;  // the "Allow" header value
  std::size_t body_limit = kDefaultBodyLimit;
  std::optional<std::string> token;
  AgentTokenCheck agent_tokens;
  AppState* state = nullptr;

  // HEAD falls back to the GET handler when it has none of its own. The pointer leads into the
  // methods vector and holds only until another method is added.
  const Handler* find(Method method) const {
    for (const auto& [candidate, handler] : methods) {
      if (candidate == method) return &handler;
    }
    if (method == Method::head) return find(Method::get);
    return nullptr;
  }

  void update_allow() {
    allow.clear();
    for (const auto& [method, handler] : methods) {
      if (!allow.empty()) allow += ',';
      allow += method_text(method);
      if (method == Method::get) allow += ",HEAD";
    }
  }
};

// One position in the tree of templates. The parameter branch does not depend on the parameter's
// name, so "/a/{id}" and "/a/{key}" end at the same node. std::less<> lets match_node look up a
// string_view without building a string.
struct Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> parameter;
  RouteEntry* route = nullptr;
};

bool is_parameter_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Splits a template at the slashes after the first one. "/a/{id}" gives the literal "a" and the
// parameter "id"; "/" gives one empty literal. Braces may only enclose a whole segment, so "x{id}"
// is refused, and "{}" fails for its empty name.
base::Result<std::vector<Segment>> parse_template(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return base::Error::invalid("route path must begin with \"/\": " + std::string(path));
  }
  std::vector<Segment> segments;
  std::string_view rest = path.substr(1);
  for (;;) {
    std::size_t slash = rest.find('/');
    std::string_view text = rest.substr(0, slash);
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
      std::string_view name = text.substr(1, text.size() - 2);
      if (!is_parameter_name(name)) {
        return base::Error::invalid("bad parameter name in route path: " + std::string(path));
      }
      for (const Segment& earlier : segments) {
        if (earlier.is_parameter && earlier.text == name) {
          return base::Error::invalid("parameter named twice in route path: " + std::string(path));
        }
      }
      segments.push_back({true, std::string(name)});
    } else if (text.find_first_of("{}") != std::string_view::npos) {
      return base::Error::invalid("bad segment in route path: " + std::string(path));
    } else {
      segments.push_back({false, std::string(text)});
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

// Literal first; the parameter when the literal branch does not lead to a route.
const RouteEntry* match_node(const Node& node, std::string_view rest,
                             std::vector<std::string_view>& values) {
  // Takes one segment per call, with rest already past its leading slash. An empty after does not
  // mean the end: a path with a final "/" still has one empty segment to match, so last is kept
  // separately.
  std::size_t slash = rest.find('/');
  std::string_view segment = rest.substr(0, slash);
  bool last = slash == std::string_view::npos;
  std::string_view after = last ? std::string_view() : rest.substr(slash + 1);
  // A child reached with the last segment may be a mere step towards longer templates; its null
  // route then counts as a miss.
  auto next = [&](const Node& child) -> const RouteEntry* {
    if (last) return child.route;
    return match_node(child, after, values);
  };
  if (auto literal = node.literals.find(segment); literal != node.literals.end()) {
    if (const RouteEntry* found = next(*literal->second)) return found;
  }
  if (node.parameter && !segment.empty()) {
    // The value is pushed before the branch is tried and popped if it fails, so on success values
    // holds exactly the matched route's parameters, in path order. They are views into the path,
    // which must outlive them.
    values.push_back(segment);
    if (const RouteEntry* found = next(*node.parameter)) return found;
    values.pop_back();
  }
  return nullptr;
}

}  // namespace

struct Router::Impl {
  std::vector<std::unique_ptr<RouteEntry>> routes;
  Node root;
  std::vector<std::string> errors;
  std::optional<CorsRule> cors;
  std::optional<StaticFolder> fallback;

  // The node of a template, created on the way.
  Node* node_for(const std::vector<Segment>& segments) {
    Node* node = &root;
    for (const Segment& segment : segments) {
      if (segment.is_parameter) {
        if (!node->parameter) node->parameter = std::make_unique<Node>();
        node = node->parameter.get();
      } else {
        auto& child = node->literals[segment.text];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
      }
    }
    return node;
  }

  RouteEntry* find_route(std::string_view path) {
    for (auto& route : routes) {
      if (route->path == path) return route.get();
    }
    return nullptr;
  }

  void add(Method method, std::string_view path, Handler handler) {
    auto segments = parse_template(path);
    if (!segments) {
      errors.push_back(segments.error().message());
      return;
    }
    Node* node = node_for(*segments);
    RouteEntry* route = node->route;
    // The same node with different text means that only parameter names differ. One entry has one
    // list of names, so "/a/{key}" cannot join "/a/{id}".
    if (route != nullptr && route->path != path) {
      errors.push_back("route paths " + route->path + " and " + std::string(path) +
                       " match the same requests");
      return;
    }
    if (route == nullptr) {
      auto entry = std::make_unique<RouteEntry>();
      entry->path = std::string(path);
      for (const Segment& segment : *segments) {
        if (segment.is_parameter) entry->parameter_names.push_back(segment.text);
      }
      route = entry.get();
      node->route = route;
      routes.push_back(std::move(entry));
    }
    // find() answers HEAD with the GET handler, so without the exception a HEAD handler added
    // after GET would look like a duplicate.
    if (route->find(method) != nullptr && method != Method::head) {
      errors.push_back(std::string(method_text(method)) + " registered twice on " +
                       std::string(path));
      return;
    }
    route->methods.emplace_back(method, std::move(handler));
    route->update_allow();
  }

  // Places an entry of another router into this tree, building nodes from its template. On a
  // conflict the entry is dropped with an error; the methods of the two are not combined.
  void adopt(std::unique_ptr<RouteEntry> entry) {
    auto segments = parse_template(entry->path);
    if (!segments) return;  // cannot happen: it was parsed when registered
    Node* node = node_for(*segments);
    if (node->route != nullptr) {
      errors.push_back("route path " + entry->path + " is in both merged routers");
      return;
    }
    node->route = entry.get();
    routes.push_back(std::move(entry));
  }

  const RouteEntry* match(std::string_view path, std::vector<std::string_view>& values) const {
    // A request target such as "*" has no leading slash and matches nothing. The slash is cut off
    // as in parse_template, so both sides see the same segments.
    if (path.empty() || path.front() != '/') return nullptr;
    return match_node(root, path.substr(1), values);
  }
};

namespace {

// The agent whose own token one of the request's header candidates is, or none.
boost::asio::awaitable<std::optional<std::string>> token_agent_of(const RouteEntry& route,
                                                                  const Request& request) {
  if (!route.agent_tokens || route.state == nullptr) co_return std::nullopt;
  for (std::string_view candidate : agent_token_candidates(request)) {
    auto agent = co_await route.agent_tokens(*route.state, std::string(candidate));
    if (agent) co_return agent;
  }
  co_return std::nullopt;
}

// Routing by method, the token check, the body limit and the handler, for a matched path.
boost::asio::awaitable<Response> dispatch(const RouteEntry& route,
                                          const std::vector<std::string_view>& values,
                                          const std::optional<CorsRule>& cors, Request& request) {
  const Handler* handler = route.find(request.method());
  if (handler == nullptr) {
    Response response = empty_response(405);
    response.add_header("allow", route.allow);
    co_return response;
  }
  PathParams params;
  // The first parameter that is not valid UTF-8 is only noted here. The 400 waits until after the
  // token check, so a caller without a token gets 401 instead.
  std::optional<std::string> undecodable;
  for (std::size_t i = 0; i < values.size() && i < route.parameter_names.size(); ++i) {
    std::string decoded = percent_decode(values[i]);
    if (!undecodable && !base::is_valid_utf8(decoded)) undecodable = route.parameter_names[i];
    params.emplace_back(route.parameter_names[i], std::move(decoded));
  }
  request.set_path_params(std::move(params));

  // The token check is auth_middleware's rule, applied here without a continuation object; a
  // route that admits agents' own tokens looks the header candidates up when the service's
  // token is not there.
  request.set_token_agent(std::nullopt);
  if (route.token && !token_allows(*route.token, request)) {
    auto agent = co_await token_agent_of(route, request);
    if (!agent) co_return unauthorized_response();
    request.set_token_agent(std::move(agent));
  }
  // A token-checked route does nothing for a page of another site, even one holding the token:
  // the browser keeps such a page from reading answers, and it must not act or open a socket.
  if (route.token && cors && cors->refuses(request)) co_return CorsRule::refusal();
  request.set_body_limit(route.body_limit);
  if (undecodable) {
    co_return text_response(400, "Invalid URL: path parameter `" + *undecodable +
                                     "` is not valid UTF-8 once percent-decoded");
  }
  // status() reports an unbound route; if the table is used all the same, the request gets 500
  // instead of a null dereference.
  if (route.state == nullptr) co_return text_response(500, "Internal Server Error");
  co_return co_await (*handler)(*route.state, request);
}

bool is_api_path(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

}  // namespace

Router::Router() : impl_(std::make_unique<Impl>()) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Impl. A
// moved-from router has none and may only be assigned to or destroyed.
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;
Router::~Router() = default;

Router& Router::route(Method method, std::string_view path, Handler handler) {
  impl_->add(method, path, std::move(handler));
  return *this;
}

Router& Router::get(std::string_view path, Handler handler) {
  return route(Method::get, path, std::move(handler));
}
Router& Router::post(std::string_view path, Handler handler) {
  return route(Method::post, path, std::move(handler));
}
Router& Router::put(std::string_view path, Handler handler) {
  return route(Method::put, path, std::move(handler));
}
Router& Router::del(std::string_view path, Handler handler) {
  return route(Method::delete_, path, std::move(handler));
}

Router& Router::body_limit(std::string_view path, std::size_t limit) {
  if (RouteEntry* route = impl_->find_route(path)) {
    route->body_limit = limit;
  } else {
    impl_->errors.push_back("body limit for a path with no route: " + std::string(path));
  }
  return *this;
}

// Paths registered later have no check, but a method added later to a covered path shares its
// entry and so its token. A second call does not replace a token already set.
Router& Router::require_token(std::string configured_token) {
  for (auto& route : impl_->routes) {
    if (!route->token) route->token = configured_token;
  }
  return *this;
}

// Must follow require_token for the path: dispatch consults the check only on entries that have a
// token, so the call is otherwise recorded as an error.
Router& Router::admit_agent_tokens(std::string_view path, AgentTokenCheck check) {
  RouteEntry* route = impl_->find_route(path);
  if (route == nullptr) {
    impl_->errors.push_back("agent tokens for a path with no route: " + std::string(path));
  } else if (!route->token) {
    impl_->errors.push_back("agent tokens for a path without the token check: " +
                            std::string(path));
  } else {
    route->agent_tokens = std::move(check);
  }
  return *this;
}

// Keeps only the address, so the state must outlive the router's use. The first binding wins,
// which lets merged routes keep the state of their own router.
Router& Router::with_state(AppState& state) {
  for (auto& route : impl_->routes) {
    if (route->state == nullptr) route->state = &state;
  }
  return *this;
}

// Merged routes keep their own token or lack of one, so merging after require_token leaves them as
// they were. The cross-origin rule and the folder are taken only where this router has none.
Router& Router::merge(Router other) {
  for (auto& error : other.impl_->errors) impl_->errors.push_back(std::move(error));
  for (auto& route : other.impl_->routes) impl_->adopt(std::move(route));
  if (!impl_->cors && other.impl_->cors) impl_->cors = std::move(other.impl_->cors);
  if (!impl_->fallback && other.impl_->fallback) {
    impl_->fallback = std::move(other.impl_->fallback);
  }
  return *this;
}

Router& Router::cors(CorsRule rule) {
  impl_->cors = std::move(rule);
  return *this;
}

Router& Router::static_fallback(StaticFolder folder) {
  impl_->fallback = std::move(folder);
  return *this;
}

// Recorded errors stay, while missing states are looked up anew on each call and vanish once
// with_state has bound them.
base::Result<void> Router::status() const {
  std::string problems;
  for (const std::string& error : impl_->errors) {
    if (!problems.empty()) problems += "; ";
    problems += error;
  }
  for (const auto& route : impl_->routes) {
    if (route->state == nullptr) {
      if (!problems.empty()) problems += "; ";
      problems += "no state bound to " + route->path;
    }
  }
  if (!problems.empty()) return base::Error::internal("invalid route table: " + problems);
  return base::ok();
}

std::vector<RouteInfo> Router::routes() const {
  std::vector<RouteInfo> infos;
  for (const auto& route : impl_->routes) {
    RouteInfo info{.path = route->path,
                   .token_required = route->token.has_value(),
                   .agent_tokens_admitted = static_cast<bool>(route->agent_tokens),
                   .body_limit = route->body_limit};
    for (const auto& [method, handler] : route->methods) info.methods.push_back(method);
    infos.push_back(std::move(info));
  }
  return infos;
}

boost::asio::awaitable<Response> Router::handle(Request& request) const {
  std::vector<std::string_view> values;
  const RouteEntry* route = impl_->match(request.path(), values);
  // An API path that no route has is a wrong call, not a page of the interface: it gets the
  // API's error answer rather than the interface's index.html.
  const bool api_path = is_api_path(request.path());
  // This comes before the OPTIONS step and returns without decorate, so an OPTIONS request for an
  // unmatched page path goes to the folder too.
  if (route == nullptr && impl_->fallback && !api_path) {
    co_return co_await impl_->fallback->serve(request);
  }
  // Browsers send a preflight without the token, so it is answered before dispatch, which could
  // give 401 or 405. With a rule set, a handler registered for OPTIONS is not reached.
  if (impl_->cors && request.method() == Method::options) {
    co_return impl_->cors->preflight(request);
  }
  Response response;
  if (route == nullptr) {
    response = impl_->fallback && api_path ? api_err(404, "Not Found") : empty_response(404);
  } else {
    response = co_await dispatch(*route, values, impl_->cors, request);
  }
  if (impl_->cors) impl_->cors->decorate(response, request);
  co_return response;
}

}  // namespace varmello::daemon::http
