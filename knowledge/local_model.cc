#include "knowledge/local_model.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

#include "auth/http_client.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::knowledge {
namespace {

constexpr std::size_t kExcerptCharacters = 4500;
constexpr std::string_view kInstruction =
    "Készíts 3-5 rövid magyar/angol pontból álló vezetői összefoglalót az alábbi ANONIMIZÁLT "
    "dokumentumról. A [[QV:...]] tokeneket hagyd érintetlenül:\n\n";

std::string excerpt(std::string_view text) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < kExcerptCharacters && at < text.size(); ++n) {
    base::next_code_point(text, at);
  }
  return std::string(text.substr(0, at));
}

}  // namespace

std::string local_ollama_base_url() {
  const char* configured = std::getenv("QUENDRIAL_LOCAL_OLLAMA_URL");
  if (configured) {
    auto url = base::parse_url(configured);
    // The document text must not leave the machine: only a loopback server is asked.
    if (url && base::is_loopback_host(url->host_name()) && url->scheme() == "http") {
      std::string text(base::trim_white_space(configured));
      while (text.ends_with('/')) text.pop_back();
      return text;
    }
  }
  return std::string(kDefaultOllamaBase);
}

std::string ollama_request_body(const vault::BrainDocDto& doc, std::string_view model) {
  std::string name(base::trim_white_space(model));
  if (name.empty()) name = kDefaultLocalModel;
  nlohmann::ordered_json body;
  body["model"] = name;
  body["prompt"] = std::string(kInstruction) + excerpt(doc.markdown_anonymized);
  body["stream"] = false;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

boost::asio::awaitable<std::optional<std::string>> try_local_ollama_summary(vault::BrainDocDto doc,
                                                                            std::string model) {
  const char* disabled = std::getenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
  if (disabled && std::string_view(disabled) == "1") co_return std::nullopt;
  auth::HttpRequest request{
      .method = "POST",
      .url = local_ollama_base_url() + "/api/generate",
      .headers = {{.name = "Content-Type", .value = "application/json"}},
      .body = ollama_request_body(doc, model),
      .service = "ysmerwood_local_ai",
      // The text goes to the loopback server named here and nowhere else.
      .follow_redirects = false,
      .addresses = auth::AddressPolicy::private_only,
      .max_body_bytes = kLocalModelAnswerMaxBytes,
  };
  // The factory may probe a proxy for up to 300 ms; a local model call takes seconds anyway.
  const auth::HttpClient client = auth::build_client_inner(
      "Quendrial-Ysmerwood-LocalAI", std::chrono::seconds(4), auth::ProxyUse::none);
  auto response = co_await client.send(std::move(request));
  if (!response || !response->success()) co_return std::nullopt;
  // A deeply nested answer would build a tree hundreds of times its size: it reads as none.
  auto parsed = base::json::parse_bounded_tree(response->body);
  if (parsed.is_discarded() || !parsed.is_object()) co_return std::nullopt;
  auto found = parsed.find("response");
  if (found == parsed.end() || !found->is_string()) co_return std::nullopt;
  const std::string text(base::trim_white_space(found->get<std::string>()));
  if (text.empty()) co_return std::nullopt;
  co_return text;
}

}  // namespace varmello::knowledge
