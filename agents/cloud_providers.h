#pragma once
// The cloud model services an agent can be connected to in one step (Hugging Face Inference,
// Groq, Fal.ai, OpenRouter, Google Gemini): a fixed preset per service, and OpenRouter's live
// list of free models. The list is fetched through the egress guard like every other call
// (service tag "agent_cloud_provider"): in the local-only mode OpenRouter's public host is
// refused, and the preset list stays.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::agents {

inline constexpr std::string_view kCloudProviderEgressService = "agent_cloud_provider";
inline constexpr std::string_view kOpenRouterBase = "https://openrouter.ai";

struct CloudProviderPreset {
  std::string_view agent_id;
  std::string_view name;
  std::string_view kind;
  std::string_view endpoint_url;
  std::vector<std::string> models;  // the first is the default model
};

// `provider` trimmed of white space, ASCII capitals made small.
std::string cloud_provider_key(std::string_view provider);
// The preset of a provider key; any key not known (the empty one included) selects Hugging Face.
const CloudProviderPreset& cloud_provider_preset(std::string_view key);

struct FreeModelFetch {
  std::vector<std::string> models;  // ids ending ":free", at most 25, in the list's order
  bool refused = false;             // the egress guard refused the address
};

struct FreeModelOptions {
  std::shared_ptr<const auth::EgressGuard> egress_guard;  // null: the process's
  std::chrono::milliseconds timeout{4000};
};

// GET `base_url` + "/api/v1/models". Never fails: every problem gives an empty list.
boost::asio::awaitable<FreeModelFetch> fetch_openrouter_free_models(std::string base_url,
                                                                   FreeModelOptions options = {});

}  // namespace varmello::agents
