/*
 * Collects named routes in a table, checks that they agree with each other, describes them as JSON
 * and turns them into one HTTP router. The adding methods append and return the table for
 * chaining; those that take only a path and a setting change routes already added, so they must
 * come after them. build_router() runs check() first, then sorts the routes into a token-protected
 * and an open router, configures both and merges them. The two JSON functions read the table
 * without checking it.
 */
#include "daemon/core/route_table.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "daemon/core/service_folders.h"
#include "daemon/http/cors.h"
#include "daemon/http/static_files.h"

namespace varmello::daemon {

namespace {

// The desktop shell serves the embedded interface under this URI scheme; the maker's cloud
// web application lives on this domain.
constexpr std::string_view kAssetScheme = "quendrial";
constexpr std::string_view kCloudWebDomain = "quendrial.app";

// The empty test comes first because front() and back() need at least one character. A leading
// digit and a double underscore pass: "2fa_on" and "a__b" are accepted, "_a", "a_" and "Ab" are
// not.
bool is_snake_case(std::string_view name) {
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Fields not named here, such as protection, body limit and agent tokens, keep the defaults of
// RouteSpec until a later call on the table changes them.
RouteSpec make_route(std::string_view name, http::Method method, std::string_view path,
                     http::Handler handler) {
  return RouteSpec{.name = std::string(name),
                   .method = method,
                   .path = std::string(path),
                   .handler = std::move(handler)};
}

}  // namespace

RouteTable& RouteTable::get(std::string_view name, std::string_view path, http::Handler handler) {
  return add(make_route(name, http::Method::get, path, std::move(handler)));
}
RouteTable& RouteTable::post(std::string_view name, std::string_view path, http::Handler handler) {
  return add(make_route(name, http::Method::post, path, std::move(handler)));
}
RouteTable& RouteTable::put(std::string_view name, std::string_view path, http::Handler handler) {
  return add(make_route(name, http::Method::put, path, std::move(handler)));
}
RouteTable& RouteTable::del(std::string_view name, std::string_view path, http::Handler handler) {
  return add(make_route(name, http::Method::delete_, path, std::move(handler)));
}

// Nothing is validated on insertion; a duplicate name or path stays in the table until check()
// reports it.
RouteTable& RouteTable::add(RouteSpec route) {
  routes_.push_back(std::move(route));
  return *this;
}

// Applies to the routes with exactly this path, whatever their method, that are in the table at
// the time of the call. A path that matches none changes nothing and reports nothing.
RouteTable& RouteTable::body_limit(std::string_view path, std::size_t limit) {
  for (auto& route : routes_) {
    if (route.path == path) route.body_limit = limit;
  }
  return *this;
}

// Changing the methods of a path together keeps the rule of check() that they share one
// protection.
RouteTable& RouteTable::open_route(std::string_view path) {
  for (auto& route : routes_) {
    if (route.path == path) route.protection = Protection::open;
  }
  return *this;
}

// The path must stay under the token check: combined with open_route() on the same path, this
// makes check() fail.
RouteTable& RouteTable::admit_agent_tokens(std::string_view path, http::AgentTokenCheck check) {
  for (auto& route : routes_) {
    if (route.path == path) route.agent_tokens = check;
  }
  return *this;
}

// Stops at the first violation in insertion order. The sets and maps hold views into routes_,
// which stays unchanged while this const method runs.
base::Result<void> RouteTable::check() const {
  std::set<std::string_view> names;
  std::set<std::pair<std::string_view, http::Method>> pairs;
  std::map<std::string_view, Protection> protection_of_path;
  std::map<std::string_view, bool> agent_tokens_of_path;
  for (const auto& route : routes_) {
    if (!is_snake_case(route.name)) {
      return base::Error::invalid("route name is not snake_case: " + route.name);
    }
    if (!names.insert(route.name).second) {
      return base::Error::conflict("route name used twice: " + route.name);
    }
    if (!pairs.insert({route.path, route.method}).second) {
      return base::Error::conflict("method attached twice to " + route.path);
    }
    // emplace() keeps the value of the first route seen on a path, and later ones are compared
    // with it. If GET /x needs the token and POST /x is open, the second emplace inserts nothing,
    // the values differ and the table is refused.
    auto [it, inserted] = protection_of_path.emplace(route.path, route.protection);
    if (!inserted && it->second != route.protection) {
      return base::Error::invalid("methods of one path differ in protection: " + route.path);
    }
    // Only the presence of a check is compared between methods, not which check it is.
    const bool agent_tokens = static_cast<bool>(route.agent_tokens);
    if (agent_tokens && route.protection != Protection::token) {
      return base::Error::invalid("agent tokens on a path without the token check: " + route.path);
    }
    auto [agents, first] = agent_tokens_of_path.emplace(route.path, agent_tokens);
    if (!first && agents->second != agent_tokens) {
      return base::Error::invalid("methods of one path differ in agent tokens: " + route.path);
    }
    if (!route.handler) return base::Error::invalid("route without handler: " + route.name);
  }
  return base::ok();
}

std::string route_table_json(const RouteTable& table) {
  nlohmann::ordered_json routes = nlohmann::ordered_json::array();
  base::json::SchemaSet records;
  for (const auto& route : table.routes()) {
    nlohmann::ordered_json row = {{"name", route.name},
                                  {"method", std::string(http::method_text(route.method))},
                                  {"path", route.path},
                                  {"protected", route.protection == Protection::token},
                                  {"body_limit", route.body_limit}};
    if (route.response) {
      row["response"] =
          nlohmann::ordered_json::parse(base::json::shape_json(route.response(records)));
    }
    routes.push_back(std::move(row));
  }
  return routes.dump();
}

base::Result<std::string> route_records_json(const RouteTable& table) {
  base::json::SchemaSet records;
  for (const auto& route : table.routes()) {
    // The returned shape is dropped; the call is made for the records it adds to the shared set,
    // which is the whole result here.
    if (route.response) (void)route.response(records);
  }
  return records.to_json();
}

base::Result<http::Router> build_router(const RouteTable& table, AppState& state,
                                        const RouterSettings& settings) {
  // Must come first: the limits below assume that the methods of a path sit in the same router,
  // which check() guarantees.
  TRY(table.check());
  http::Router protected_routes;
  http::Router public_routes;
  std::map<std::string, std::size_t> limits;
  for (const auto& route : table.routes()) {
    auto& router = route.protection == Protection::token ? protected_routes : public_routes;
    router.route(route.method, route.path, route.handler);
    // Limits are kept per path, not per method: if several methods of a path set different ones,
    // the last in table order wins.
    if (route.body_limit != http::kDefaultBodyLimit) limits[route.path] = route.body_limit;
  }
  for (const auto& [path, limit] : limits) {
    bool is_public = false;
    for (const auto& route : table.routes()) {
      if (route.path == path) is_public = route.protection == Protection::open;
    }
    (is_public ? public_routes : protected_routes).body_limit(path, limit);
  }
  // Required while this router still holds only the protected routes; after the merge it would
  // contain the open ones too.
  protected_routes.require_token(settings.api_token);
  for (const auto& route : table.routes()) {
    if (route.agent_tokens) protected_routes.admit_agent_tokens(route.path, route.agent_tokens);
  }
  protected_routes.with_state(state);
  public_routes.with_state(state);
  protected_routes.merge(std::move(public_routes));
  protected_routes.cors(
      http::CorsRule(http::CorsSettings{.asset_scheme = std::string(kAssetScheme),
                                        .cloud_web_domain = std::string(kCloudWebDomain)}));
  if (settings.static_dir) {
    // The fallback answers without the token: a folder that holds the service's own files (the
    // home folder, the configuration folder's parent, a token file beside the build) must not
    // hand them out.
    auto own_files = [&state] { return service_folder_wall(state); };
    // A folder that cannot be opened is not an error: the router is then built without a fallback.
    if (auto folder = http::StaticFolder::open(*settings.static_dir, std::move(own_files))) {
      protected_routes.static_fallback(std::move(*folder));
    }
  }
  // The router calls above are not checked one by one; this is the single test before the router
  // is handed out.
  TRY(protected_routes.status());
  return protected_routes;
}

}  // namespace varmello::daemon
