#pragma once
// The one table of the local API: every route with its name, method, path, protection and
// body limit. Each module adds its routes through one `mount_<module>_routes(RouteTable&)`;
// the router, the route listing (`--print-routes`), the token-check test and the web client's
// generated calls are all derived from this table, so a route exists in one place only.
//
// A route's name is its handler's name without "_handler" ("health",
// "diagnostics_crash_log_delete"): snake_case and unique in the table.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_schema.h"
#include "base/result.h"
#include "daemon/http/method.h"
#include "daemon/http/request.h"
#include "daemon/http/router.h"

namespace varmello::daemon {

enum class Protection { token, open };

// The shape of a route's answer; the walk also collects every record the answer holds.
using ResponseShape = base::json::Shape (*)(base::json::SchemaSet&);

struct RouteSpec {
  std::string name;
  http::Method method = http::Method::get;
  std::string path;
  Protection protection = Protection::token;
  std::size_t body_limit = http::kDefaultBodyLimit;
  http::Handler handler;
  // What a successful answer's body is, when the route declares it (`returns<T>()`): the page's
  // client types the route's answer with it. Routes without one answer untyped JSON.
  ResponseShape response = nullptr;
  // Set on the few routes an agent's own token opens besides the service's token (the MCP
  // endpoint): how such a token is looked up. Empty everywhere else.
  http::AgentTokenCheck agent_tokens;
};

class RouteTable {
 public:
  RouteTable& get(std::string_view name, std::string_view path, http::Handler handler);
  RouteTable& post(std::string_view name, std::string_view path, http::Handler handler);
  RouteTable& put(std::string_view name, std::string_view path, http::Handler handler);
  RouteTable& del(std::string_view name, std::string_view path, http::Handler handler);
  RouteTable& add(RouteSpec route);

  // Declares the record (or list of records, ...) the route added last answers with.
  template <class T>
  RouteTable& returns() {
    if (!routes_.empty()) routes_.back().response = &base::json::shape_of<T>;
    return *this;
  }

  // The larger body limit for every method of `path` (the upload routes).
  RouteTable& body_limit(std::string_view path, std::size_t limit);
  // Serves `path` without the token check (public pages and sockets).
  RouteTable& open_route(std::string_view path);
  // Lets an agent's own token, looked up by `check`, open every method of `path` (registered
  // before) as well as the service's token (http::Router::admit_agent_tokens).
  RouteTable& admit_agent_tokens(std::string_view path, http::AgentTokenCheck check);

  const std::vector<RouteSpec>& routes() const { return routes_; }

  // Names unique and snake_case, every method of a path attached once, agent tokens only on
  // protected paths and on all their methods alike.
  base::Result<void> check() const;

 private:
  std::vector<RouteSpec> routes_;
};

// The table as compact JSON: an array of {"name", "method", "path", "protected",
// "body_limit"} in table order, with "response" (the answer's shape, base/json_schema.h) on
// the routes that declare one.
std::string route_table_json(const RouteTable& table);

// Every record, enumeration and tagged union the declared answers reach, as
// `base::json::SchemaSet::to_json` writes them (`--print-records`); fails when two of them
// share a name.
base::Result<std::string> route_records_json(const RouteTable& table);

// The router of the table: protected routes behind the token check, the cross-origin rule
// around every route, state bound, and the static folder (when it is a directory now) as the
// fallback for unmatched requests.
struct RouterSettings {
  std::string api_token;
  std::optional<std::filesystem::path> static_dir;
};
base::Result<http::Router> build_router(const RouteTable& table, AppState& state,
                                        const RouterSettings& settings);

}  // namespace varmello::daemon
