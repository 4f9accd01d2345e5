#include "agents/model_probe.h"

#include <nlohmann/json.hpp>

#include "agents/model_call.h"
#include "auth/http_client.h"
#include "base/json_bounded_parse.h"

namespace varmello::agents {

namespace {

boost::asio::awaitable<ModelServerProbe> probe(std::string base_url, std::string path,
                                               std::string list_key, std::string name_key,
                                               ProbeOptions options) {
  const std::string base = clean_server_address(base_url);
  if (base.empty()) co_return ModelServerProbe{};
  auth::HttpClient client(
      auth::HttpClientSettings{.user_agent = std::string(kAgentUserAgent),
                               .timeout = options.timeout,
                               .proxy = auth::ProxyUse::none,
                               .egress_guard = options.egress_guard,
                               .egress_service = std::string(kProbeEgressService)});
  auth::HttpRequest request{.method = "GET",
                            .url = base + path,
                            .service = std::string(kProbeEgressService),
                            .max_body_bytes = kModelServerAnswerMaxBytes};
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    // A 2xx answer whose body could not be read (cut short, too long) is a server that answered
    // without a usable list.
    const auto& error = response.error();
    const bool answered = error.kind == auth::HttpErrorKind::body && error.status &&
                          *error.status >= 200 && *error.status <= 299;
    co_return ModelServerProbe{.online = answered};
  }
  if (!response->success()) co_return ModelServerProbe{};
  ModelServerProbe result{.online = true};
  auto tree = base::json::parse_bounded_tree(response->body);
  if (tree.is_discarded() || !tree.is_object()) co_return result;
  auto list = tree.find(list_key);
  if (list == tree.end() || !list->is_array()) co_return result;
  for (const auto& element : *list) {
    if (result.models.size() >= options.max_models) break;
    if (!element.is_object()) continue;
    auto name = element.find(name_key);
    if (name != element.end() && name->is_string())
      result.models.push_back(name->get<std::string>());
  }
  co_return result;
}

}  // namespace

boost::asio::awaitable<ModelServerProbe> probe_ollama_models(std::string base_url,
                                                             ProbeOptions options) {
  auto run = probe(std::move(base_url), "/api/tags", "models", "name", std::move(options));
  co_return co_await std::move(run);
}

boost::asio::awaitable<ModelServerProbe> probe_openai_models(std::string base_url,
                                                             ProbeOptions options) {
  auto run = probe(std::move(base_url), "/v1/models", "data", "id", std::move(options));
  co_return co_await std::move(run);
}

}  // namespace varmello::agents
