#pragma once
// Probes of local model servers: the model list of an Ollama server ("/api/tags") and of an
// OpenAI-compatible server ("/v1/models"), 850 ms each. They pass the egress guard like every
// other call (service tag "agent_model_probe"): in the local-only mode a public address is
// refused and counts as offline. A probe never fails: every problem is "offline" or "no models".

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::agents {

inline constexpr std::string_view kProbeEgressService = "agent_model_probe";

// The names the agents' and chat's model lists take of one server.
inline constexpr std::size_t kProbeListedModels = 32;

struct ModelServerProbe {
  bool online = false;
  std::vector<std::string> models;  // at most `ProbeOptions::max_models`, in the server's order
};

struct ProbeOptions {
  std::shared_ptr<const auth::EgressGuard> egress_guard;  // null: the process's
  std::chrono::milliseconds timeout{850};
  // Names kept of the server's list. The anonymisation's capability and run probes take every
  // name: which vision and text models exist must not depend on where the server lists them.
  std::size_t max_models = kProbeListedModels;
};

boost::asio::awaitable<ModelServerProbe> probe_ollama_models(std::string base_url,
                                                             ProbeOptions options = {});
boost::asio::awaitable<ModelServerProbe> probe_openai_models(std::string base_url,
                                                             ProbeOptions options = {});

}  // namespace varmello::agents
