/*
 * Holds a fixed table of cloud model presets, picks one by key, and asks a live server for its
 * current free models. Keys are compared exactly, so text typed by a user has to be normalised
 * before the lookup. The fetch is independent of the table: when it comes back empty, the caller
 * still has the preset's own model list to use.
 */
#include "agents/cloud_providers.h"

#include <nlohmann/json.hpp>

#include "agents/model_call.h"
#include "auth/http_client.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"

namespace varmello::agents {

namespace {

// The order of the rows is part of the contract, since `cloud_provider_preset` picks them by
// index. Add new rows at the end, or change the indexes there too. The table is built once, on
// first call, and lives until the program ends, so references into it stay valid.
const std::vector<CloudProviderPreset>& presets() {
  static const std::vector<CloudProviderPreset> table = {
      {"agt_huggingface_free",
       "HuggingFace Inference (Free)",
       "cloud_api",
       "https://api-inference.huggingface.co",
       {"Qwen/Qwen2.5-72B-Instruct", "black-forest-labs/FLUX.1-schnell"}},
      {"agt_groq_free",
       "Groq Free Tier (Ultra-Fast)",
       "cloud_api",
       "https://api.groq.com/openai/v1",
       {"llama-3.3-70b-versatile", "qwen-2.5-32b"}},
      {"agt_fal_ai",
       "Fal.ai (Image, Video & Audio)",
       "media_api",
       "https://queue.fal.run",
       {"fal-ai/flux/schnell", "fal-ai/flux-pro/v1.1", "fal-ai/kling-video/v1.6/pro/text-to-video",
        "fal-ai/wan/v2.1/1.3b/text-to-video", "fal-ai/whisper"}},
      {"agt_openrouter",
       "OpenRouter (:free + Router)",
       "cloud_router",
       "https://openrouter.ai/api/v1",
       {"meta-llama/llama-3.3-70b-instruct:free", "qwen/qwen-2.5-72b-instruct:free",
        "google/gemini-2.0-flash-exp:free", "deepseek/deepseek-r1:free",
        "mistralai/mistral-small-3.1-24b-instruct:free"}},
      {"agt_gemini_free",
       "Google Gemini Free Tier",
       "cloud_api",
       "https://generativelanguage.googleapis.com/v1beta",
       {"gemini-2.5-flash", "gemini-2.5-pro"}},
  };
  return table;
}

}  // namespace

std::string cloud_provider_key(std::string_view provider) {
  return base::ascii_lowercase(base::trim_white_space(provider));
}

// Expects a key already passed through `cloud_provider_key`: " Groq_Free " becomes "groq_free" and
// selects row 1, while the raw text would match nothing and fall through to row 0.
const CloudProviderPreset& cloud_provider_preset(std::string_view key) {
  const auto& table = presets();
  if (key == "groq_free") return table[1];
  if (key == "fal" || key == "fal_ai") return table[2];
  if (key == "openrouter") return table[3];
  if (key == "gemini_free") return table[4];
  return table[0];
}

// Both parameters are taken by value so that the coroutine frame owns them while it is suspended.
boost::asio::awaitable<FreeModelFetch> fetch_openrouter_free_models(std::string base_url,
                                                                    FreeModelOptions options) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  FreeModelFetch result;
  // An address that was empty, or made only of slashes, ends here without a request.
  if (base_url.empty()) co_return result;
  auth::HttpClient client(
      auth::HttpClientSettings{.user_agent = std::string(kAgentUserAgent),
                               .timeout = options.timeout,
                               .proxy = auth::ProxyUse::none,
                               .egress_guard = options.egress_guard,
                               .egress_service = std::string(kCloudProviderEgressService)});
  auth::HttpRequest request{.method = "GET",
                            .url = base_url + "/api/v1/models",
                            .service = std::string(kCloudProviderEgressService),
                            .max_body_bytes = kModelServerAnswerMaxBytes};
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    // Only a refusal by the egress guard sets the flag; a timeout or other transport error leaves
    // it false, with the same empty list.
    result.refused = response.error().kind == auth::HttpErrorKind::egress_blocked;
    co_return result;
  }
  if (!response->success()) co_return result;
  auto tree = base::json::parse_bounded_tree(response->body);
  if (tree.is_discarded() || !tree.is_object()) co_return result;
  auto data = tree.find("data");
  if (data == tree.end() || !data->is_array()) co_return result;
  for (const auto& element : *data) {
    // The limit counts the models kept, not the elements seen, so paid models early in the list do
    // not use it up.
    if (result.models.size() >= 25) break;
    if (!element.is_object()) continue;
    auto id = element.find("id");
    // A malformed element is skipped alone; the rest of the list still counts.
    if (id == element.end() || !id->is_string()) continue;
    auto text = id->get<std::string>();
    if (text.ends_with(":free")) result.models.push_back(std::move(text));
  }
  co_return result;
}

}  // namespace varmello::agents
